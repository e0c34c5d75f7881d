#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/EnumStrings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <tl/expected.hpp>

namespace murmelo {

// The one date form of a manifest: RFC 3339 in UTC with milliseconds and "Z" when
// written; with or without a fraction, "Z" or a numeric offset when read.
QString formatManifestDate(const QDateTime &date);
std::optional<QDateTime> parseManifestDate(const QString &text);

// Strict reads of manifest records. A required key must be there with the right
// JSON type; an optional key may be missing or null. Failures name the key and
// where it sits ("segments[2]") so a log line points at the damage.
class ManifestCoding {
public:
    template <typename T> using Read = tl::expected<T, UnderlyingError>;

    enum class Failure {
        notJson = 1,
        missingKey = 2,
        wrongType = 3,
        invalidDate = 4,
        unknownValue = 5,
        notFinite = 6
    };
    static UnderlyingError error(Failure failure, const QString &description);

    static Read<QString> requiredString(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<std::optional<QString>> optionalString(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<qint64> requiredInteger(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<std::optional<qint64>> optionalInteger(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<double> requiredNumber(const QJsonObject &object, const QString &key, const QString &context);
    static Read<std::optional<double>> optionalNumber(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<bool> requiredBool(const QJsonObject &object, const QString &key, const QString &context);
    static Read<QDateTime> requiredDate(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<std::optional<QDateTime>> optionalDate(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<QJsonObject> requiredObject(
        const QJsonObject &object, const QString &key, const QString &context);
    static Read<QJsonArray> requiredArray(
        const QJsonObject &object, const QString &key, const QString &context);

    template <typename E>
    static Read<E> requiredEnum(const QJsonObject &object, const QString &key, const QString &context)
    {
        auto text = requiredString(object, key, context);
        if (!text)
            return tl::unexpected(text.error());
        if (const auto value = enumFromString<E>(*text))
            return *value;
        return tl::unexpected(error(Failure::unknownValue,
            QStringLiteral("Unknown value \"%1\" for key \"%2\" in %3").arg(*text, key, context)));
    }
};

} // namespace murmelo
