#pragma once

#include "Settings/RecordingShortcutPreferences.h"
#include "Settings/SettingsKeys.h"
#include "Settings/SettingsValueTypes.h"

namespace murmelo {

struct SettingsState;

// The recording shortcut settings: the hold shortcut (stored as its preferences
// record), the toggle shortcut, the mouse shortcut, split mode, double tap and the
// shortcut behaviour. Every stored keyboard shortcut is in normal form, and in split
// mode the hold and toggle shortcuts are kept apart.
class RecordingShortcutSettings {
public:
    // Installs the change observers of the shortcut settings.
    explicit RecordingShortcutSettings(SettingsState &state);

    // The start-up load of the shortcut settings, in order.
    void load();

    // Keeps the toggle shortcut distinct from the hold shortcut while split mode is on;
    // gives up, reports and switches split mode off when no default is distinct.
    void enforceDistinctSplitHotkeysIfNeeded(const QString &reason);
    void beginHotkeyCapture();
    void endHotkeyCapture();

    // Saves the hold shortcut's preferences when its normal form differs from what
    // was saved last; takes the saved record on success.
    void persistRecordingHotkey(const Hotkey &hotkey);
    void persistToggleRecordingHotkey(const Hotkey &hotkey);

    // The stored forms (JSON data), with the corrupt-value handling of all coded settings.
    static std::optional<RecordingShortcutPreferences> setRecordingShortcutPreferences(
        SettingsState &state, const RecordingShortcutPreferences &preferences);
    static RecordingShortcutPreferences loadRecordingShortcutPreferences(SettingsState &state);
    // Does nothing while the settings load; none removes the key.
    static void setRecordingMouseShortcut(SettingsState &state, const OptionalMouseShortcut &shortcut);
    static OptionalMouseShortcut getRecordingMouseShortcut(SettingsState &state);
    static void setHotkey(SettingsState &state, const Hotkey &hotkey, SettingsKey key);
    static std::optional<Hotkey> getHotkey(SettingsState &state, SettingsKey key);

    // Store-distribution defaults of earlier versions, replaced when loaded there.
    static RecordingShortcutPreferences migrateRetiredAppStoreHoldShortcut(
        SettingsState &state, const RecordingShortcutPreferences &loaded);
    static Hotkey migrateRetiredAppStoreToggleShortcut(SettingsState &state, const Hotkey &loaded);

private:
    void recordingHotkeyChanged(const Hotkey &previous);
    void toggleRecordingHotkeyChanged(const Hotkey &previous);
    void trackHotkeyChange(const Hotkey &hotkey, const char *hotkeyType, const Hotkey &defaultHotkey);

    SettingsState &m_state;
};

} // namespace murmelo
