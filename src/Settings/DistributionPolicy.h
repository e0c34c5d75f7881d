#pragma once

#include "Settings/DistributionSource.h"
#include "Settings/Hotkey.h"

namespace murmelo {

// What a distribution allows and which defaults it starts with.
struct DistributionPolicy {
    bool cloudProcessingConsentRequired = false;
    bool anonymousMetricsDefaultEnabled = true;
    Hotkey defaultHoldHotkey;
    Hotkey defaultToggleHotkey;
    // Whether the window-context settings are loaded at all.
    bool windowContextAvailable = true;
    bool updaterAvailable = true;
    // Whether the program may drive other applications (paste into them).
    bool externalAppAutomationAvailable = true;

    static DistributionPolicy policy(DistributionSource source);
};

} // namespace murmelo
