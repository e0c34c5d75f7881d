#pragma once

#include "Input/HotkeyPrompt.h"

namespace murmelo {

// Application-modal message boxes kept above the other windows.
class MessageBoxHotkeyPrompt final : public HotkeyPrompt {
public:
    void showNotSupported(const QString &message) override;
    bool confirmConflict(const Hotkey &hotkey, const Hotkey &defaultHotkey, const QString &warning) override;
};

} // namespace murmelo
