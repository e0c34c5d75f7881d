#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The user's answer to the product-analytics question.
enum class AnalyticsConsentStatus { notDetermined, granted, declined };

template <> struct EnumStrings<AnalyticsConsentStatus> {
    static constexpr std::array entries {
        EnumEntry {AnalyticsConsentStatus::notDetermined, "notDetermined"},
        EnumEntry {AnalyticsConsentStatus::granted, "granted"},
        EnumEntry {AnalyticsConsentStatus::declined, "declined"},
    };
};

} // namespace murmelo
