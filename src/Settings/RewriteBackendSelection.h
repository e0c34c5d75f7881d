#pragma once

#include "Support/EnumStrings.h"

#include <QString>

#include <optional>

namespace murmelo {

// Where the optional language-model rewrite runs.
enum class RewriteBackendSelection { localMLX, cloud };

template <> struct EnumStrings<RewriteBackendSelection> {
    static constexpr std::array entries {
        EnumEntry {RewriteBackendSelection::localMLX, "local_mlx"},
        EnumEntry {RewriteBackendSelection::cloud, "cloud_cerebras"},
    };
};

bool isCloud(RewriteBackendSelection backend);
QString displayName(RewriteBackendSelection backend);
// Lenient reading of a stored backend: trimmed, "cloud_cerebras" or the retired
// "cloud_groq" give the cloud; everything else (also absence) gives local.
RewriteBackendSelection rewriteBackendFromStoredValue(const std::optional<QString> &stored);

} // namespace murmelo
