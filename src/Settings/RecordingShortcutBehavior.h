#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Which recording behaviours the shortcuts trigger.
enum class RecordingShortcutBehavior { both, toggleOnly, holdOnly };

template <> struct EnumStrings<RecordingShortcutBehavior> {
    static constexpr std::array entries {
        EnumEntry {RecordingShortcutBehavior::both, "both"},
        EnumEntry {RecordingShortcutBehavior::toggleOnly, "toggleOnly"},
        EnumEntry {RecordingShortcutBehavior::holdOnly, "holdOnly"},
    };
};

} // namespace murmelo
