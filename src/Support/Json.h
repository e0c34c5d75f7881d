#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo::json {

// ISO-8601 in UTC, "2026-01-31T09:05:00Z", or with milliseconds when asked.
enum class FractionalSeconds { omit, milliseconds };
QString formatDate(const QDateTime &date, FractionalSeconds fraction = FractionalSeconds::omit);

// Strict ISO-8601: "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z" or "+HH:MM"/"-HH:MM".
// Anything else (a date alone, a missing zone, blanks) is refused.
std::optional<QDateTime> parseDate(const QString &text);

// Typed reads that refuse a value of the wrong type instead of converting it.
std::optional<QString> string(const QJsonObject &object, const QString &key);
std::optional<bool> boolean(const QJsonObject &object, const QString &key);
std::optional<double> number(const QJsonObject &object, const QString &key);
// An integer only when the stored number is integral and in range.
std::optional<qint64> integer(const QJsonObject &object, const QString &key);
std::optional<QDateTime> date(const QJsonObject &object, const QString &key);
std::optional<QStringList> stringList(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> object(const QJsonObject &object, const QString &key);

// Parses a whole document that must be an object; nullopt for anything else.
std::optional<QJsonObject> parseObject(const QByteArray &data);
QByteArray serialize(const QJsonObject &object);

} // namespace murmelo::json
