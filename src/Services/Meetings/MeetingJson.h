#pragma once

#include "Support/DecodingError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo::meetingjson {

// The date form of every meeting file: UTC, exactly three fraction digits, "Z".
QString encodeDate(const QDateTime &date);
// Internet date-time with or without a fraction, "Z" or a numeric offset; anything
// else is refused with "Invalid ISO 8601 date.".
Result<QDateTime, DecodingErrorKind> decodeDate(const QJsonValue &value);
// Canonical hyphenated form, upper-case.
QString encodeUuid(const QUuid &id);

// Reads the fields of one meeting record and keeps the first failure, so a decoder
// reads like its field table. A required key must be present, not null and of its
// type; an optional one may be missing or null (both give none), but a value of the
// wrong type fails too. Integers must be whole and within the signed 64-bit range.
class FieldReader {
public:
    explicit FieldReader(const QJsonObject &object)
        : m_object(object)
    {
    }

    QString string(const QString &key);
    qint64 integer(const QString &key);
    bool boolean(const QString &key);
    QDateTime date(const QString &key);
    QUuid uuid(const QString &key);
    QJsonObject object(const QString &key);
    QJsonArray array(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    std::optional<QDateTime> optionalDate(const QString &key);
    std::optional<QJsonObject> optionalObject(const QString &key);

    template <typename E> E enumeration(const QString &key, const QString &typeName)
    {
        const QJsonValue value = required(key);
        if (value.isUndefined())
            return E {};
        auto decoded = decodeRawValue<E>(value, typeName);
        if (!decoded) {
            note(decoded.error());
            return E {};
        }
        return *decoded;
    }

    // Adopts the failure of a nested decode.
    void note(const DecodingError &error);
    const std::optional<DecodingError> &failure() const { return m_failure; }

private:
    // The value, or undefined (failure noted) when missing or null.
    QJsonValue required(const QString &key);
    // The value, or undefined when missing or null.
    QJsonValue optional(const QString &key) const;
    void mismatch(const QString &key, const char *expected);

    const QJsonObject &m_object;
    std::optional<DecodingError> m_failure;
};

// A whole 64-bit integer held by a JSON number.
std::optional<qint64> integerValue(const QJsonValue &value);

// Decodes every element of an array with `decode`, or fails on the first one that
// does not decode: a file is read whole or not at all.
template <typename T, typename Decode>
Result<QList<T>, DecodingErrorKind> decodeArray(const QJsonArray &array, Decode decode)
{
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isObject()) {
            return fail(DecodingErrorKind::typeMismatch,
                QStringLiteral("Expected to decode an object at index %1.").arg(index));
        }
        auto decoded = decode(element.toObject());
        if (!decoded)
            return tl::unexpected(decoded.error());
        result.append(std::move(*decoded));
    }
    return result;
}

template <typename T> QJsonArray encodeArray(const QList<T> &values)
{
    QJsonArray array;
    for (const T &value : values)
        array.append(value.toJson());
    return array;
}

} // namespace murmelo::meetingjson
