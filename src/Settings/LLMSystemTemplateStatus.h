#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Whether a built-in rewrite template is still offered.
enum class LLMSystemTemplateStatus { active, deprecated };

template <> struct EnumStrings<LLMSystemTemplateStatus> {
    static constexpr std::array entries {
        EnumEntry {LLMSystemTemplateStatus::active, "active"},
        EnumEntry {LLMSystemTemplateStatus::deprecated, "deprecated"},
    };
};

} // namespace murmelo
