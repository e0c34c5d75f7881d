#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

enum class CaptureMode { dictation, meeting };

template <>
struct EnumStrings<CaptureMode> {
    static constexpr std::array entries{
        EnumEntry{CaptureMode::dictation, "dictation"},
        EnumEntry{CaptureMode::meeting, "meeting"},
    };
};

} // namespace murmelo
