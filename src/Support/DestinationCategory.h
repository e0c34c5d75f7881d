#pragma once

#include "Support/EnumStrings.h"

#include <QHash>

namespace murmelo {

// The broad kind of application a dictation ends in.
enum class DestinationCategory {
    codeEditor,
    browser,
    communication,
    productivity,
    other,
};

template <> struct EnumStrings<DestinationCategory> {
    static constexpr std::array entries {
        EnumEntry {DestinationCategory::codeEditor, "code_editor"},
        EnumEntry {DestinationCategory::browser, "browser"},
        EnumEntry {DestinationCategory::communication, "communication"},
        EnumEntry {DestinationCategory::productivity, "productivity"},
        EnumEntry {DestinationCategory::other, "other"},
    };
};

inline size_t qHash(DestinationCategory value, size_t seed = 0)
{
    return qHash(enumToString(value), seed);
}

} // namespace murmelo
