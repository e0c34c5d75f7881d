#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// How a transcription came about: recorded by the application, or taken from a
// file the user chose or dropped.
enum class TranscriptionOrigin { recording, file };

template <> struct EnumStrings<TranscriptionOrigin> {
    static constexpr std::array entries {
        EnumEntry {TranscriptionOrigin::recording, "recording"},
        EnumEntry {TranscriptionOrigin::file, "file"},
    };
};

} // namespace murmelo
