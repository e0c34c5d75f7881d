#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <tl/expected.hpp>

#include <optional>
#include <variant>

namespace murmelo {

// A free-form field value of a diagnostic record: a string, a Boolean, a signed
// 64-bit integer or a double. No null, list or nested object.
using DiagnosticsJSONValue = std::variant<QString, bool, qint64, double>;
using DiagnosticsFields = QMap<QString, DiagnosticsJSONValue>;

// The longest string (in user-perceived characters) an analytics value keeps when
// it becomes a diagnostics value.
inline constexpr qsizetype diagnosticsStringLimit = 256;

// The diagnostics form of an analytics value: strings cut to their first 256
// characters; dictionaries, arrays and null have none.
std::optional<DiagnosticsJSONValue> diagnosticsValue(const AnalyticsValue &value);

// On disk a value is an object with one key, its case name, mapping to an object
// whose only key "_0" holds the payload: {"string":{"_0":"abc"}}.
QJsonObject diagnosticsValueToJson(const DiagnosticsJSONValue &value);
QJsonObject diagnosticsFieldsToJson(const DiagnosticsFields &fields);

// Reading the form above back; the error text describes what did not match.
tl::expected<DiagnosticsJSONValue, QString> diagnosticsValueFromJson(const QJsonValue &json);
tl::expected<DiagnosticsFields, QString> diagnosticsFieldsFromJson(const QJsonValue &json);

} // namespace murmelo
