#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The login-item status the system reports for the application.
enum class LaunchAtLoginSystemStatus { enabled, requiresApproval, notFound, notRegistered, unknown };

template <> struct EnumStrings<LaunchAtLoginSystemStatus> {
    static constexpr std::array entries {
        EnumEntry {LaunchAtLoginSystemStatus::enabled, "enabled"},
        EnumEntry {LaunchAtLoginSystemStatus::requiresApproval, "requiresApproval"},
        EnumEntry {LaunchAtLoginSystemStatus::notFound, "notFound"},
        EnumEntry {LaunchAtLoginSystemStatus::notRegistered, "notRegistered"},
        EnumEntry {LaunchAtLoginSystemStatus::unknown, "unknown"},
    };
};

// The status last read from the system; unknown before the first reading. Not stored.
struct LaunchAtLoginSystemState {
    LaunchAtLoginSystemStatus status = LaunchAtLoginSystemStatus::unknown;

    bool isEnabled() const { return status == LaunchAtLoginSystemStatus::enabled; }
    bool requiresApproval() const { return status == LaunchAtLoginSystemStatus::requiresApproval; }

    bool operator==(const LaunchAtLoginSystemState &) const = default;
};

} // namespace murmelo
