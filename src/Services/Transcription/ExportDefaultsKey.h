#pragma once

#include <QString>

namespace murmelo {

// User-defaults keys of the folders last exported into (no underscore after the
// product word, unlike the settings keys).
namespace ExportDefaultsKey {
inline const QString lastVTTExportDirectory = QStringLiteral("MurmeloLastVTTExportDirectory");
inline const QString lastTextExportDirectory = QStringLiteral("MurmeloLastTextExportDirectory");
} // namespace ExportDefaultsKey

} // namespace murmelo
