#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The model used by the on-device speech engine.
enum class SpeechModelSelection { multilingualS, englishOnly, englishFast, japanese, chinese };

template <>
struct EnumStrings<SpeechModelSelection> {
    static constexpr std::array entries{
        EnumEntry{SpeechModelSelection::multilingualS, "multilingual_s"},
        EnumEntry{SpeechModelSelection::englishOnly, "english_only"},
        EnumEntry{SpeechModelSelection::englishFast, "english_fast"},
        EnumEntry{SpeechModelSelection::japanese, "japanese"},
        EnumEntry{SpeechModelSelection::chinese, "chinese"},
    };
};

} // namespace murmelo
