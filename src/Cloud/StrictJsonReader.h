#pragma once

#include "Support/DecodingError.h"
#include "Support/EnumStrings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <limits>
#include <optional>

namespace murmelo {

// Reads the members of one backend answer by the contracts' wire rules: a required
// member that is missing, null or of another JSON type, and an optional member of
// another type, make the whole answer unreadable. The first failure is kept; reads
// after it return empty values that the caller discards.
class StrictJsonReader {
public:
    explicit StrictJsonReader(const QJsonObject &object)
        : m_object(object)
    {
    }

    bool failed() const { return m_error.has_value(); }
    const DecodingError &error() const { return *m_error; }
    void fail(DecodingErrorKind kind, const QString &message)
    {
        if (!m_error)
            m_error = DecodingError {kind, message, {}};
    }

    QString string(const char *key) { return optionalString(key, Presence::required).value_or(QString()); }
    std::optional<QString> optionalString(const char *key) { return optionalString(key, Presence::optional); }

    qint64 integer(const char *key) { return optionalInteger(key, Presence::required).value_or(0); }
    std::optional<qint64> optionalInteger(const char *key)
    {
        return optionalInteger(key, Presence::optional);
    }

    bool boolean(const char *key) { return optionalBoolean(key, Presence::required).value_or(false); }
    std::optional<bool> optionalBoolean(const char *key) { return optionalBoolean(key, Presence::optional); }

    QJsonObject object(const char *key)
    {
        return optionalObject(key, Presence::required).value_or(QJsonObject());
    }
    std::optional<QJsonObject> optionalObject(const char *key)
    {
        return optionalObject(key, Presence::optional);
    }

    QJsonArray array(const char *key)
    {
        return optionalArray(key, Presence::required).value_or(QJsonArray());
    }
    std::optional<QJsonArray> optionalArray(const char *key)
    {
        return optionalArray(key, Presence::optional);
    }

    template <typename E> E enumValue(const char *key)
    {
        return optionalEnum<E>(key, Presence::required).value_or(E {});
    }
    template <typename E> std::optional<E> optionalEnum(const char *key)
    {
        return optionalEnum<E>(key, Presence::optional);
    }

    // A JSON number that is a whole number within the signed 64-bit range.
    static std::optional<qint64> wholeNumber(const QJsonValue &value)
    {
        if (!value.isDouble())
            return std::nullopt;
        const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
        const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
        if (low != high)
            return std::nullopt;
        return low;
    }

    // An enumeration case from its exact raw text.
    template <typename E> std::optional<E> enumFrom(const QJsonValue &value, const char *key)
    {
        if (!value.isString()) {
            typeMismatch(key);
            return std::nullopt;
        }
        const auto decoded = enumFromString<E>(value.toString());
        if (!decoded)
            fail(DecodingErrorKind::dataCorrupted,
                QStringLiteral("Unknown value for \"%1\".").arg(QLatin1String(key)));
        return decoded;
    }

private:
    enum class Presence { required, optional };

    void typeMismatch(const char *key)
    {
        fail(DecodingErrorKind::typeMismatch,
            QStringLiteral("Wrong type for \"%1\".").arg(QLatin1String(key)));
    }

    // The member, or none when it is absent or null (a failure when required).
    std::optional<QJsonValue> member(const char *key, Presence presence)
    {
        if (failed())
            return std::nullopt;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            if (presence == Presence::required)
                fail(DecodingErrorKind::dataCorrupted,
                    QStringLiteral("Missing value for \"%1\".").arg(QLatin1String(key)));
            return std::nullopt;
        }
        return value;
    }

    std::optional<QString> optionalString(const char *key, Presence presence)
    {
        const auto value = member(key, presence);
        if (!value)
            return std::nullopt;
        if (!value->isString()) {
            typeMismatch(key);
            return std::nullopt;
        }
        return value->toString();
    }

    std::optional<qint64> optionalInteger(const char *key, Presence presence)
    {
        const auto value = member(key, presence);
        if (!value)
            return std::nullopt;
        const auto number = wholeNumber(*value);
        if (!number)
            typeMismatch(key);
        return number;
    }

    std::optional<bool> optionalBoolean(const char *key, Presence presence)
    {
        const auto value = member(key, presence);
        if (!value)
            return std::nullopt;
        if (!value->isBool()) {
            typeMismatch(key);
            return std::nullopt;
        }
        return value->toBool();
    }

    std::optional<QJsonObject> optionalObject(const char *key, Presence presence)
    {
        const auto value = member(key, presence);
        if (!value)
            return std::nullopt;
        if (!value->isObject()) {
            typeMismatch(key);
            return std::nullopt;
        }
        return value->toObject();
    }

    std::optional<QJsonArray> optionalArray(const char *key, Presence presence)
    {
        const auto value = member(key, presence);
        if (!value)
            return std::nullopt;
        if (!value->isArray()) {
            typeMismatch(key);
            return std::nullopt;
        }
        return value->toArray();
    }

    template <typename E> std::optional<E> optionalEnum(const char *key, Presence presence)
    {
        const auto value = member(key, presence);
        if (!value)
            return std::nullopt;
        return enumFrom<E>(*value, key);
    }

    const QJsonObject &m_object;
    std::optional<DecodingError> m_error;
};

// Writes a member only when it has a value: an absent value is never null.
template <typename T>
void insertIfPresent(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace murmelo
