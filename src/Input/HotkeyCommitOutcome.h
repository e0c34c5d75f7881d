#pragma once

#include "Settings/Hotkey.h"

namespace murmelo {

// How a shortcut commit ended. `needsAccessibility` carries the shortcut that passed
// every check but was not written for want of the input permission.
struct HotkeyCommitOutcome {
    enum class Kind { needsAccessibility, committed, rejected };

    Kind kind = Kind::rejected;
    Hotkey hotkey;

    static HotkeyCommitOutcome needsAccessibility(Hotkey pending)
    {
        return {Kind::needsAccessibility, pending};
    }
    static HotkeyCommitOutcome committed() { return {Kind::committed, {}}; }
    static HotkeyCommitOutcome rejected() { return {Kind::rejected, {}}; }

    bool operator==(const HotkeyCommitOutcome &) const = default;
};

} // namespace murmelo
