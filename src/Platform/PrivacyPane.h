#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The privacy permissions the program asks about. Linux has no settings pane for
// them, so a pane has no address here.
enum class PrivacyPane { accessibility, microphone, screenRecording };

template <> struct EnumStrings<PrivacyPane> {
    static constexpr std::array entries {
        EnumEntry {PrivacyPane::accessibility, "accessibility"},
        EnumEntry {PrivacyPane::microphone, "microphone"},
        EnumEntry {PrivacyPane::screenRecording, "screenRecording"},
    };
};

} // namespace murmelo
