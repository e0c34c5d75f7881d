#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The state of a transcript row: its audio saved but not transcribed yet, final, or
// failed with the failure text kept in the row.
enum class TranscriptStatus { pending, ready, error };

template <> struct EnumStrings<TranscriptStatus> {
    static constexpr std::array entries {
        EnumEntry {TranscriptStatus::pending, "pending"},
        EnumEntry {TranscriptStatus::ready, "ready"},
        EnumEntry {TranscriptStatus::error, "error"},
    };
};

} // namespace murmelo
