#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Which audio of a meeting a file holds.
enum class MeetingSourceTrack { microphone, systemAudio, playback };

template <> struct EnumStrings<MeetingSourceTrack> {
    static constexpr std::array entries {
        EnumEntry {MeetingSourceTrack::microphone, "microphone"},
        EnumEntry {MeetingSourceTrack::systemAudio, "systemAudio"},
        EnumEntry {MeetingSourceTrack::playback, "playback"},
    };
};

} // namespace murmelo
