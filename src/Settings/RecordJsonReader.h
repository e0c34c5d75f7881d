#pragma once

#include "Support/EnumStrings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace murmelo {

// Reads the members of a JSON-coded settings record with the strictness of the
// stored format: a required member must be present with the right type; an optional
// member may be missing or null, but present with another type it fails the record.
// Unknown members are ignored. Every read after the first failure is harmless;
// check ok() at the end.
class RecordJsonReader {
public:
    explicit RecordJsonReader(const QJsonObject &object)
        : m_object(object)
    {
    }

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    bool has(const QString &key) const;

    QString requiredString(const QString &key);
    bool requiredBool(const QString &key);
    qint64 requiredInteger(const QString &key);
    QUuid requiredUuid(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    std::optional<bool> optionalBool(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    std::optional<QUuid> optionalUuid(const QString &key);
    // Dates are numbers of seconds since 2001-01-01 00:00:00 UTC.
    std::optional<QDateTime> optionalReferenceDate(const QString &key);

    template <typename E> E requiredEnum(const QString &key, E fallback)
    {
        if (const auto parsed = enumFromString<E>(requiredString(key)))
            return *parsed;
        m_ok = false;
        return fallback;
    }

    // Writing side of the same conventions.
    static QString uuidText(const QUuid &uuid);
    static double referenceDateValue(const QDateTime &date);
    static QDateTime dateFromReferenceValue(double seconds);
    // Parses 8-4-4-4-12 hexadecimal digits of either case; nothing for anything else.
    static std::optional<QUuid> parseUuid(const QString &text);

private:
    // Missing or null: nullopt with ok() untouched.
    std::optional<QJsonValue> present(const QString &key) const;

    QJsonObject m_object;
    bool m_ok = true;
};

} // namespace murmelo
