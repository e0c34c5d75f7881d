#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The onboarding answer whether speed or accuracy matters more.
enum class OnboardingTranscriptionPreference { speed, accuracy };

template <> struct EnumStrings<OnboardingTranscriptionPreference> {
    static constexpr std::array entries {
        EnumEntry {OnboardingTranscriptionPreference::speed, "speed"},
        EnumEntry {OnboardingTranscriptionPreference::accuracy, "accuracy"},
    };
};

} // namespace murmelo
