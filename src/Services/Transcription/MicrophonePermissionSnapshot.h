#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The microphone authorisation as last read.
struct MicrophonePermissionSnapshot {
    enum class Status { authorized, denied, restricted, notDetermined, unknown };

    Status status = Status::unknown;

    bool isAuthorized() const { return status == Status::authorized; }
    bool operator==(const MicrophonePermissionSnapshot &) const = default;
};

template <> struct EnumStrings<MicrophonePermissionSnapshot::Status> {
    using S = MicrophonePermissionSnapshot::Status;
    static constexpr std::array entries {
        EnumEntry {S::authorized, "authorized"},
        EnumEntry {S::denied, "denied"},
        EnumEntry {S::restricted, "restricted"},
        EnumEntry {S::notDetermined, "not_determined"},
        EnumEntry {S::unknown, "unknown"},
    };
};

} // namespace murmelo
