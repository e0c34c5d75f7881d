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

// Hold handling is off only for toggleOnly, toggle handling only for holdOnly.
constexpr bool allowsHold(RecordingShortcutBehavior behavior)
{
    return behavior != RecordingShortcutBehavior::toggleOnly;
}
constexpr bool allowsToggle(RecordingShortcutBehavior behavior)
{
    return behavior != RecordingShortcutBehavior::holdOnly;
}
// The form written into diagnostics records; never read back.
inline QString diagnosticsValue(RecordingShortcutBehavior behavior)
{
    switch (behavior) {
    case RecordingShortcutBehavior::toggleOnly:
        return QStringLiteral("toggle_only");
    case RecordingShortcutBehavior::holdOnly:
        return QStringLiteral("hold_only");
    case RecordingShortcutBehavior::both:
        break;
    }
    return QStringLiteral("both");
}
inline QString title(RecordingShortcutBehavior behavior)
{
    switch (behavior) {
    case RecordingShortcutBehavior::toggleOnly:
        return QStringLiteral("Toggle");
    case RecordingShortcutBehavior::holdOnly:
        return QStringLiteral("Hold");
    case RecordingShortcutBehavior::both:
        break;
    }
    return QStringLiteral("Both");
}

} // namespace murmelo
