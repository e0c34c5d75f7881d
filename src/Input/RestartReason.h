#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Why the shortcut monitor (re)starts; the raw value is what diagnostics carry.
enum class RestartReason {
    wake,
    settings,
    permission,
    onboarding,
    retryTimer,
    startMonitoring,
    sessionActive,
    unknown
};

template <> struct EnumStrings<RestartReason> {
    static constexpr std::array entries {
        EnumEntry {RestartReason::wake, "wake"},
        EnumEntry {RestartReason::settings, "settings"},
        EnumEntry {RestartReason::permission, "permission"},
        EnumEntry {RestartReason::onboarding, "onboarding"},
        EnumEntry {RestartReason::retryTimer, "retryTimer"},
        EnumEntry {RestartReason::startMonitoring, "startMonitoring"},
        EnumEntry {RestartReason::sessionActive, "sessionActive"},
        EnumEntry {RestartReason::unknown, "unknown"},
    };
};

enum class HotkeyHealthFailureReason {
    recordingHotkeyRefNil,
    toggleHotkeyRefNil,
    modifierMonitorUnavailable,
    mouseMonitorUnavailable,
};

template <> struct EnumStrings<HotkeyHealthFailureReason> {
    static constexpr std::array entries {
        EnumEntry {HotkeyHealthFailureReason::recordingHotkeyRefNil, "recording_hotkey_ref_nil"},
        EnumEntry {HotkeyHealthFailureReason::toggleHotkeyRefNil, "toggle_hotkey_ref_nil"},
        EnumEntry {HotkeyHealthFailureReason::modifierMonitorUnavailable, "modifier_monitor_unavailable"},
        EnumEntry {HotkeyHealthFailureReason::mouseMonitorUnavailable, "mouse_monitor_unavailable"},
    };
};

} // namespace murmelo
