#pragma once

namespace murmelo {

class AnalyticsConsentCoordinator;
class MainNavigation;
class OnboardingManager;
class TranscriptionManager;
class UpdaterService;

// The long-lived objects the application hands to its delegate, all owned by MurmeloApp.
struct LaunchDependencies {
    TranscriptionManager *transcriptionManager = nullptr;
    OnboardingManager *onboardingManager = nullptr;
    UpdaterService *updaterService = nullptr;
    AnalyticsConsentCoordinator *analyticsCoordinator = nullptr;
    MainNavigation *mainNavigation = nullptr;
};

} // namespace murmelo
