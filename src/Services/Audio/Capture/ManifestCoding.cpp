#include "Services/Audio/Capture/ManifestCoding.h"

#include "Services/Audio/Capture/PlatformError.h"
#include "Support/Json.h"

#include <cmath>

namespace murmelo {

namespace {

UnderlyingError missing(const QString &key, const QString &context)
{
    return ManifestCoding::error(
        ManifestCoding::Failure::missingKey, QStringLiteral("Missing key \"%1\" in %2").arg(key, context));
}

UnderlyingError wrongType(const QString &key, const QString &context)
{
    return ManifestCoding::error(ManifestCoding::Failure::wrongType,
        QStringLiteral("Wrong type for key \"%1\" in %2").arg(key, context));
}

bool isAbsent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull();
}

} // namespace

QString formatManifestDate(const QDateTime &date)
{
    return json::formatDate(date, json::FractionalSeconds::milliseconds);
}

std::optional<QDateTime> parseManifestDate(const QString &text)
{
    return json::parseDate(text);
}

UnderlyingError ManifestCoding::error(Failure failure, const QString &description)
{
    return {QString::fromLatin1(platformError::manifestDomain), qint64(failure), description};
}

ManifestCoding::Read<QString> ManifestCoding::requiredString(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (!object.contains(key))
        return tl::unexpected(missing(key, context));
    const auto value = json::string(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return *value;
}

ManifestCoding::Read<std::optional<QString>> ManifestCoding::optionalString(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::optional<QString>();
    const auto value = json::string(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return value;
}

ManifestCoding::Read<qint64> ManifestCoding::requiredInteger(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (!object.contains(key))
        return tl::unexpected(missing(key, context));
    const auto value = json::integer(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return *value;
}

ManifestCoding::Read<std::optional<qint64>> ManifestCoding::optionalInteger(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::optional<qint64>();
    const auto value = json::integer(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return value;
}

ManifestCoding::Read<double> ManifestCoding::requiredNumber(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (!object.contains(key))
        return tl::unexpected(missing(key, context));
    const auto value = json::number(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return *value;
}

ManifestCoding::Read<std::optional<double>> ManifestCoding::optionalNumber(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::optional<double>();
    const auto value = json::number(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return value;
}

ManifestCoding::Read<bool> ManifestCoding::requiredBool(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (!object.contains(key))
        return tl::unexpected(missing(key, context));
    const auto value = json::boolean(object, key);
    if (!value)
        return tl::unexpected(wrongType(key, context));
    return *value;
}

ManifestCoding::Read<QDateTime> ManifestCoding::requiredDate(
    const QJsonObject &object, const QString &key, const QString &context)
{
    const auto text = requiredString(object, key, context);
    if (!text)
        return tl::unexpected(text.error());
    const auto date = parseManifestDate(*text);
    if (!date)
        return tl::unexpected(error(Failure::invalidDate, QStringLiteral("Invalid ISO8601 date: ") + *text));
    return *date;
}

ManifestCoding::Read<std::optional<QDateTime>> ManifestCoding::optionalDate(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::optional<QDateTime>();
    auto date = requiredDate(object, key, context);
    if (!date)
        return tl::unexpected(date.error());
    return std::optional<QDateTime>(*date);
}

ManifestCoding::Read<QJsonObject> ManifestCoding::requiredObject(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (!object.contains(key))
        return tl::unexpected(missing(key, context));
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return tl::unexpected(wrongType(key, context));
    return value.toObject();
}

ManifestCoding::Read<QJsonArray> ManifestCoding::requiredArray(
    const QJsonObject &object, const QString &key, const QString &context)
{
    if (!object.contains(key))
        return tl::unexpected(missing(key, context));
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return tl::unexpected(wrongType(key, context));
    return value.toArray();
}

} // namespace murmelo
