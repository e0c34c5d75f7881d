#pragma once

#include <QMap>
#include <QString>

#include <variant>

namespace murmelo {

// A free-form field value of a diagnostic record.
using DiagnosticsJSONValue = std::variant<QString, bool, qint64, double>;
using DiagnosticsFields = QMap<QString, DiagnosticsJSONValue>;

} // namespace murmelo
