#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Whether a transcription that cannot produce speaker turns fails.
enum class SpeechSpeakerSegmentationRequirement { bestEffort, required };

template <> struct EnumStrings<SpeechSpeakerSegmentationRequirement> {
    static constexpr std::array entries {
        EnumEntry {SpeechSpeakerSegmentationRequirement::bestEffort, "bestEffort"},
        EnumEntry {SpeechSpeakerSegmentationRequirement::required, "required"},
    };
};

} // namespace murmelo
