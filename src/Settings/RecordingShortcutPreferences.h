#pragma once

#include "Settings/Hotkey.h"

#include <QByteArray>

#include <optional>

namespace murmelo {

// The normal form of a recording shortcut: the fallback when the shortcut has no
// modifier; otherwise its modifiers in order (sides reduced to "any" when there is a
// key code) followed by its first key code, rebuilt without repeats.
Hotkey normalizedRecordingHotkey(const Hotkey &hotkey, const Hotkey &fallback);
// The normal form with Control alone as fallback.
Hotkey normalizedRecordingHotkey(const Hotkey &hotkey);

// The stored form of the main recording shortcut. It always holds a shortcut in
// normal form. JSON: {"shortcut": <Hotkey>}.
class RecordingShortcutPreferences {
public:
    explicit RecordingShortcutPreferences(const Hotkey &shortcut);

    static const RecordingShortcutPreferences &standard();

    const Hotkey &shortcut() const { return m_shortcut; }

    QByteArray toJsonData() const;
    // Nothing when the data is not an object with a well-formed "shortcut" member.
    static std::optional<RecordingShortcutPreferences> fromJsonData(const QByteArray &data);

    bool operator==(const RecordingShortcutPreferences &) const = default;

private:
    Hotkey m_shortcut;
};

} // namespace murmelo
