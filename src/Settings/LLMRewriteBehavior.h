#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// What a per-application rewrite rule does.
enum class LLMRewriteBehavior { inheritDefault, cloudCleanup, localTemplate, off };

template <> struct EnumStrings<LLMRewriteBehavior> {
    static constexpr std::array entries {
        EnumEntry {LLMRewriteBehavior::inheritDefault, "inheritDefault"},
        EnumEntry {LLMRewriteBehavior::cloudCleanup, "cloudCleanup"},
        EnumEntry {LLMRewriteBehavior::localTemplate, "localTemplate"},
        EnumEntry {LLMRewriteBehavior::off, "off"},
    };
};

} // namespace murmelo
