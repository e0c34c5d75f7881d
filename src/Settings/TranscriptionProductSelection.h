#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Whether transcription runs on the device or in the cloud.
enum class TranscriptionProductSelection { local, cloudLive };

template <> struct EnumStrings<TranscriptionProductSelection> {
    static constexpr std::array entries {
        EnumEntry {TranscriptionProductSelection::local, "local"},
        EnumEntry {TranscriptionProductSelection::cloudLive, "cloud_live"},
    };
    static constexpr std::array aliases {
        EnumEntry {TranscriptionProductSelection::cloudLive, "cloud_batch"},
    };
};

} // namespace murmelo
