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

// Hash input for a double: equal numbers (0 and -0 included) give equal hashes.
size_t hashNumber(double value, size_t seed);
// Text hashes and compares by its canonical (NFC) form.
QString canonical(const QString &text);

} // namespace murmelo::speechjson
