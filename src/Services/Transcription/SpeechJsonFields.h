#pragma once

#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo::speechjson {

// Field readers shared by the speech value types: a required key must hold a value
// of the right type; an optional key may be missing or null, but a value of the
// wrong type fails as well.
Result<QString, DecodingErrorKind> requiredString(const QJsonObject &object, const QString &key);
Result<double, DecodingErrorKind> requiredNumber(const QJsonObject &object, const QString &key);
Result<qint64, DecodingErrorKind> requiredInteger(const QJsonObject &object, const QString &key);
Result<QJsonObject, DecodingErrorKind> requiredObject(const QJsonObject &object, const QString &key);
Result<std::optional<QString>, DecodingErrorKind> optionalString(
    const QJsonObject &object, const QString &key);
Result<std::optional<double>, DecodingErrorKind> optionalNumber(
    const QJsonObject &object, const QString &key);

// Reads several fields in a row and keeps the first failure, so a decoder reads
// like its field list: build the value from the reads, then ask failure().
class FieldReader {
public:
    explicit FieldReader(const QJsonObject &object)
        : m_object(object)
    {
    }

    QString string(const QString &key) { return take(requiredString(m_object, key), QString()); }
    double number(const QString &key) { return take(requiredNumber(m_object, key), 0.0); }
    std::optional<QString> optionalString(const QString &key)
    {
        return take(speechjson::optionalString(m_object, key), std::optional<QString>());
    }
    std::optional<double> optionalNumber(const QString &key)
    {
        return take(speechjson::optionalNumber(m_object, key), std::optional<double>());
    }
    const std::optional<DecodingError> &failure() const { return m_failure; }

private:
    template <typename T> T take(Result<T, DecodingErrorKind> read, T fallback)
    {
        if (read)
            return std::move(*read);
        if (!m_failure)
            m_failure = read.error();
        return fallback;
    }

    const QJsonObject &m_object;
    std::optional<DecodingError> m_failure;
};

// Hash input for a double: equal numbers (0 and -0 included) give equal hashes.
size_t hashNumber(double value, size_t seed);
// Text hashes and compares by its canonical (NFC) form.
QString canonical(const QString &text);

} // namespace murmelo::speechjson
