#pragma once

#include "Input/HotkeyCommitOutcome.h"

#include <memory>

namespace murmelo {

class HotkeyPrompt;
class PermissionHelper;
class SettingsManager;

// Commits a captured shortcut for the hold or the toggle role: validates it, keeps
// the two roles apart, holds a modifier-only shortcut back until input monitoring
// is allowed, and writes the setting. Every refusal is told through the prompt.
class HotkeyCaptureHandler {
public:
    HotkeyCaptureHandler(
        SettingsManager &settings, HotkeyPrompt &prompt, std::shared_ptr<PermissionHelper> permissions);

    HotkeyCommitOutcome commitRecordingHotkey(const Hotkey &hotkey);
    HotkeyCommitOutcome commitToggleRecordingHotkey(const Hotkey &hotkey);

    // The canonical form used for comparisons: the fallback for a shortcut without
    // modifiers; sides dropped when there is a key; extra key codes dropped.
    static Hotkey effectiveHotkey(const Hotkey &hotkey, const Hotkey &fallback);
    bool passesSplitDistinctness(const Hotkey &hotkey, const Hotkey &other, bool splitEnabled,
        const Hotkey &defaultHotkey, const Hotkey &otherDefaultHotkey);
    HotkeyCommitOutcome storeRecordingHotkey(const Hotkey &hotkey);
    HotkeyCommitOutcome storeToggleRecordingHotkey(const Hotkey &hotkey);

private:
    enum class Role { hold, toggle };
    HotkeyCommitOutcome commit(const Hotkey &hotkey, Role role);
    HotkeyCommitOutcome store(const Hotkey &hotkey, Role role);

    SettingsManager &m_settings;
    HotkeyPrompt &m_prompt;
    std::shared_ptr<PermissionHelper> m_permissions;
};

} // namespace murmelo
