#pragma once

#include "Settings/Hotkey.h"

#include <QString>

namespace murmelo {

// The alerts of a shortcut commit. Both run modally and return once answered.
class HotkeyPrompt {
public:
    virtual ~HotkeyPrompt() = default;

    // "Shortcut not supported" with `message`; one "OK" button.
    virtual void showNotSupported(const QString &message) = 0;
    // True when the user keeps `hotkey` ("Proceed"), false for "Restore Default".
    virtual bool confirmConflict(const Hotkey &hotkey, const Hotkey &defaultHotkey, const QString &warning)
        = 0;

    static QString conflictInformativeText(
        const Hotkey &hotkey, const Hotkey &defaultHotkey, const QString &warning);
};

} // namespace murmelo
