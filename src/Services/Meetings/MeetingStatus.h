#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Where a meeting as a whole stands.
enum class MeetingStatus { recording, transcribing, generatingSummary, ready, failed, completedMaxDuration };

template <> struct EnumStrings<MeetingStatus> {
    static constexpr std::array entries {
        EnumEntry {MeetingStatus::recording, "recording"},
        EnumEntry {MeetingStatus::transcribing, "transcribing"},
        EnumEntry {MeetingStatus::generatingSummary, "generatingSummary"},
        EnumEntry {MeetingStatus::ready, "ready"},
        EnumEntry {MeetingStatus::failed, "failed"},
        EnumEntry {MeetingStatus::completedMaxDuration, "completedMaxDuration"},
    };
};

} // namespace murmelo
