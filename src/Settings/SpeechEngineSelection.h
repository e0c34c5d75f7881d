#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The on-device speech engine.
enum class SpeechEngineSelection { neuralAudio, whisperRuntime };

template <> struct EnumStrings<SpeechEngineSelection> {
    static constexpr std::array entries {
        EnumEntry {SpeechEngineSelection::neuralAudio, "neural_audio"},
        EnumEntry {SpeechEngineSelection::whisperRuntime, "whisperruntime"},
    };
};

} // namespace murmelo
