#pragma once

#include "Support/EnumStrings.h"
#include "Support/TypedError.h"

#include <QJsonValue>

namespace murmelo {

// Why a stored value could not be read back.
enum class DecodingErrorKind {
    // The value has the right type but is not one the reader accepts.
    dataCorrupted,
    // The value has the wrong type (a number where a string belongs).
    typeMismatch,
};

using DecodingError = TypedError<DecodingErrorKind>;

// The coded form of an enumeration that is stored as its raw value alone.
template <typename E> QJsonValue encodeRawValue(E value)
{
    return QJsonValue(enumToString(value));
}

// Reads an enumeration back from its raw value; `typeName` names it in the error.
template <typename E>
Result<E, DecodingErrorKind> decodeRawValue(const QJsonValue &value, const QString &typeName)
{
    if (!value.isString()) {
        return fail(
            DecodingErrorKind::typeMismatch, QStringLiteral("Expected a string for %1.").arg(typeName));
    }
    const QString raw = value.toString();
    if (const auto decoded = enumFromString<E>(raw))
        return *decoded;
    return fail(DecodingErrorKind::dataCorrupted,
        QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(typeName, raw));
}

} // namespace murmelo
