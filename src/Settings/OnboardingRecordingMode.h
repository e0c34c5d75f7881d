#pragma once

namespace murmelo {

// What recording may do while onboarding runs. Never stored.
enum class OnboardingRecordingMode { disabled, shortcutPreview, cloudDemo, localRequired };

// Whether the recording shortcut is monitored: every mode but disabled.
constexpr bool allowsShortcutMonitoring(OnboardingRecordingMode mode)
{
    return mode != OnboardingRecordingMode::disabled;
}

constexpr bool allowsTranscription(OnboardingRecordingMode mode)
{
    return mode == OnboardingRecordingMode::cloudDemo || mode == OnboardingRecordingMode::localRequired;
}

// The onboarding cloud demo runs only before onboarding is complete.
constexpr bool allowsCloudDemo(OnboardingRecordingMode mode, bool onboardingComplete)
{
    return !onboardingComplete && mode == OnboardingRecordingMode::cloudDemo;
}

} // namespace murmelo
