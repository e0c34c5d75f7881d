#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Why a recording stopped; the raw value is what logs, diagnostics and analytics carry.
enum class RecordingStopReason {
    completed,
    hotkeyRelease,
    toggleStop,
    captureError,
    uiStop,
    uiToggle,
    user,
    backpressure,
    configurationChange,
    deviceChange,
    deviceReconfigurationFailed,
    deviceReconfigurationLimit,
};

template <> struct EnumStrings<RecordingStopReason> {
    using R = RecordingStopReason;
    static constexpr std::array entries {
        EnumEntry {R::completed, "completed"},
        EnumEntry {R::hotkeyRelease, "hotkey_release"},
        EnumEntry {R::toggleStop, "toggle_stop"},
        EnumEntry {R::captureError, "capture_error"},
        EnumEntry {R::uiStop, "ui_stop"},
        EnumEntry {R::uiToggle, "ui_toggle"},
        EnumEntry {R::user, "user"},
        EnumEntry {R::backpressure, "backpressure"},
        EnumEntry {R::configurationChange, "configuration_change"},
        EnumEntry {R::deviceChange, "device_change"},
        EnumEntry {R::deviceReconfigurationFailed, "device_reconfiguration_failed"},
        EnumEntry {R::deviceReconfigurationLimit, "device_reconfiguration_limit"},
    };
};

constexpr bool isDeviceRelated(RecordingStopReason reason)
{
    using R = RecordingStopReason;
    return reason == R::configurationChange || reason == R::deviceChange
        || reason == R::deviceReconfigurationFailed || reason == R::deviceReconfigurationLimit;
}

// Stops the recording shortcut or an interface control asked for.
constexpr bool isExplicitUserStop(RecordingStopReason reason)
{
    using R = RecordingStopReason;
    return reason == R::hotkeyRelease || reason == R::toggleStop || reason == R::uiStop
        || reason == R::uiToggle;
}

} // namespace murmelo
