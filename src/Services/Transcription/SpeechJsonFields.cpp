#include "Services/Transcription/SpeechJsonFields.h"

#include <QHash>

namespace murmelo::speechjson {

namespace {

tl::unexpected<DecodingError> missing(const QString &key)
{
    return fail(
        DecodingErrorKind::dataCorrupted, QStringLiteral("No value associated with key \"%1\".").arg(key));
}

tl::unexpected<DecodingError> mismatch(const QString &key, const char *expected)
{
    return fail(DecodingErrorKind::typeMismatch,
        QStringLiteral("Expected to decode %1 for key \"%2\".").arg(QLatin1String(expected), key));
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

Result<QString, DecodingErrorKind> requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return missing(key);
    if (!value.isString())
        return mismatch(key, "a string");
    return value.toString();
}

Result<double, DecodingErrorKind> requiredNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return missing(key);
    if (!value.isDouble())
        return mismatch(key, "a number");
    return value.toDouble();
}

Result<qint64, DecodingErrorKind> requiredInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return missing(key);
    const double number = value.toDouble();
    if (!value.isDouble() || number != double(qint64(number)))
        return mismatch(key, "an integer");
    return qint64(number);
}

Result<QJsonObject, DecodingErrorKind> requiredObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return missing(key);
    if (!value.isObject())
        return mismatch(key, "an object");
    return value.toObject();
}

Result<std::optional<QString>, DecodingErrorKind> optionalString(
    const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::optional<QString>();
    if (!value.isString())
        return mismatch(key, "a string");
    return std::optional<QString>(value.toString());
}

Result<std::optional<double>, DecodingErrorKind> optionalNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::optional<double>();
    if (!value.isDouble())
        return mismatch(key, "a number");
    return std::optional<double>(value.toDouble());
}

size_t hashNumber(double value, size_t seed)
{
    return qHash(value == 0 ? 0.0 : value, seed);
}

QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace murmelo::speechjson
