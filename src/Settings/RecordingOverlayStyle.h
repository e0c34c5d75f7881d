#pragma once

#include "Support/EnumStrings.h"
#include <QString>

namespace murmelo {

// Whether the floating recording indicator is shown.
// `default` is a C++ keyword, so the case is `defaultStyle`; its raw value stays "default".
enum class RecordingOverlayStyle { defaultStyle, hidden };

template <> struct EnumStrings<RecordingOverlayStyle> {
    static constexpr std::array entries {
        EnumEntry {RecordingOverlayStyle::defaultStyle, "default"},
        EnumEntry {RecordingOverlayStyle::hidden, "hidden"},
    };
};

QString displayName(RecordingOverlayStyle style);

} // namespace murmelo
