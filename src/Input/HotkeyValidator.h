#pragma once

#include "Input/HotkeyValidationResult.h"
#include "Settings/DistributionPolicy.h"
#include "Settings/Hotkey.h"

#include <optional>

namespace murmelo {

// Whether a captured shortcut may become a recording shortcut, and which desktop
// shortcut it may clash with.
class HotkeyValidator {
public:
    HotkeyValidator() = delete;

    // `error` with the sentence to show, or `ok`.
    static HotkeyValidationResult validate(const Hotkey &hotkey, const DistributionPolicy &policy);
    // Advisory only: the desktop shortcut the combination is known to clash with.
    static std::optional<QString> systemShortcutConflict(const Hotkey &hotkey);
};

} // namespace murmelo
