#include "Services/Meetings/MeetingJson.h"

#include "Support/Json.h"

#include <QVariant>

#include <cmath>

namespace murmelo::meetingjson {

QString encodeDate(const QDateTime &date)
{
    return json::formatDate(date, json::FractionalSeconds::milliseconds);
}

Result<QDateTime, DecodingErrorKind> decodeDate(const QJsonValue &value)
{
    if (!value.isString())
        return fail(DecodingErrorKind::typeMismatch, QStringLiteral("Expected to decode a date string."));
    // Qt's own ISO reader takes "2025-03-14 09:26:53" as local time; the strict
    // reader accepts only internet date-times.
    if (auto parsed = json::parseDate(value.toString()))
        return *parsed;
    return fail(DecodingErrorKind::dataCorrupted, QStringLiteral("Invalid ISO 8601 date."));
}

QString encodeUuid(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 2^63 is exactly representable; every double below it in magnitude that is
    // whole converts without loss.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number < -limit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

void FieldReader::note(const DecodingError &error)
{
    if (!m_failure)
        m_failure = error;
}

QJsonValue FieldReader::optional(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isNull())
        return QJsonValue(QJsonValue::Undefined);
    return value;
}

QJsonValue FieldReader::required(const QString &key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined()) {
        note({DecodingErrorKind::dataCorrupted,
            QStringLiteral("No value associated with key \"%1\".").arg(key), {}});
    }
    return value;
}

void FieldReader::mismatch(const QString &key, const char *expected)
{
    note({DecodingErrorKind::typeMismatch,
        QStringLiteral("Expected to decode %1 for key \"%2\".").arg(QLatin1String(expected), key), {}});
}

QString FieldReader::string(const QString &key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return {};
    if (!value.isString())
        mismatch(key, "a string");
    return value.toString();
}

qint64 FieldReader::integer(const QString &key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return 0;
    const auto number = integerValue(value);
    if (!number)
        mismatch(key, "a 64-bit integer");
    return number.value_or(0);
}

bool FieldReader::boolean(const QString &key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return false;
    if (!value.isBool())
        mismatch(key, "a boolean");
    return value.toBool();
}

QDateTime FieldReader::date(const QString &key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return {};
    auto decoded = decodeDate(value);
    if (!decoded) {
        note(decoded.error());
        return {};
    }
    return *decoded;
}

QUuid FieldReader::uuid(const QString &key)
{
    const QString text = string(key);
    if (m_failure)
        return {};
    // Only the 36-character hyphenated form, as the files are written.
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.isNull()) {
        note({DecodingErrorKind::dataCorrupted,
            QStringLiteral("Attempted to decode UUID from invalid UUID string for key \"%1\".").arg(key),
            {}});
        return {};
    }
    return id;
}

QJsonObject FieldReader::object(const QString &key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        mismatch(key, "an object");
    return value.toObject();
}

QJsonArray FieldReader::array(const QString &key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        mismatch(key, "an array");
    return value.toArray();
}

std::optional<QString> FieldReader::optionalString(const QString &key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString()) {
        mismatch(key, "a string");
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> FieldReader::optionalInteger(const QString &key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    const auto number = integerValue(value);
    if (!number)
        mismatch(key, "a 64-bit integer");
    return number;
}

std::optional<double> FieldReader::optionalNumber(const QString &key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isDouble()) {
        mismatch(key, "a number");
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<QDateTime> FieldReader::optionalDate(const QString &key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    auto decoded = decodeDate(value);
    if (!decoded) {
        note(decoded.error());
        return std::nullopt;
    }
    return *decoded;
}

std::optional<QJsonObject> FieldReader::optionalObject(const QString &key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isObject()) {
        mismatch(key, "an object");
        return std::nullopt;
    }
    return value.toObject();
}

} // namespace murmelo::meetingjson
