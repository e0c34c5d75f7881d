#pragma once

#include "Support/EnumStrings.h"

#include <QString>

namespace murmelo {

enum class SessionStatus { active, paused, complete, error };

template <>
struct EnumStrings<SessionStatus> {
    static constexpr std::array entries{
        EnumEntry{SessionStatus::active, "active"},
        EnumEntry{SessionStatus::paused, "paused"},
        EnumEntry{SessionStatus::complete, "complete"},
        EnumEntry{SessionStatus::error, "error"},
    };
};

// Manifest decoding is lenient: "partial" (older versions) is active, and any
// other unknown word is treated as an error status after one logged warning.
SessionStatus decodeSessionStatus(const QString &stored);

} // namespace murmelo
