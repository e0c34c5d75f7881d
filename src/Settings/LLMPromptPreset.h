#pragma once

#include "Support/EnumStrings.h"

#include <QString>

#include <optional>

namespace murmelo {

// The prompt preset of the rewrite.
enum class LLMPromptPreset { cleanup, email, custom };

template <> struct EnumStrings<LLMPromptPreset> {
    static constexpr std::array entries {
        EnumEntry {LLMPromptPreset::cleanup, "cleanup"},
        EnumEntry {LLMPromptPreset::email, "email"},
        EnumEntry {LLMPromptPreset::custom, "custom"},
    };
};

// Lenient reading of a stored preset: a raw value gives its case, the older
// "casualEmail" gives email, anything else (also absence) gives cleanup.
LLMPromptPreset promptPresetFromStoredValue(const std::optional<QString> &stored);

} // namespace murmelo
