#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// How a per-application rewrite rule matches its target.
enum class LLMRuleMatchType { bundleIDExact, nameExact, contains, windowTitleContains };

template <> struct EnumStrings<LLMRuleMatchType> {
    static constexpr std::array entries {
        EnumEntry {LLMRuleMatchType::bundleIDExact, "bundleIDExact"},
        EnumEntry {LLMRuleMatchType::nameExact, "nameExact"},
        EnumEntry {LLMRuleMatchType::contains, "contains"},
        EnumEntry {LLMRuleMatchType::windowTitleContains, "windowTitleContains"},
    };
};

// Lower ranks win when several rules match one target.
constexpr int rank(LLMRuleMatchType type)
{
    return static_cast<int>(type);
}

} // namespace murmelo
