#pragma once

#include "Support/EnumStrings.h"
#include <QString>

namespace murmelo {

// What happens to other applications' sound while a dictation records.
enum class SystemAudioDuringRecordingBehavior { mute, dampen, off };

template <> struct EnumStrings<SystemAudioDuringRecordingBehavior> {
    static constexpr std::array entries {
        EnumEntry {SystemAudioDuringRecordingBehavior::mute, "mute"},
        EnumEntry {SystemAudioDuringRecordingBehavior::dampen, "dampen"},
        EnumEntry {SystemAudioDuringRecordingBehavior::off, "off"},
    };
};

// "off" shows as a single em dash.
QString displayName(SystemAudioDuringRecordingBehavior behavior);
// The "behavior" property of the analytics event reporting a change: the raw value.
QString analyticsValue(SystemAudioDuringRecordingBehavior behavior);

} // namespace murmelo
