#pragma once

#include "Input/ClockWorkItem.h"
#include "Platform/GlobalInputSource.h"
#include "Settings/Hotkey.h"
#include "Settings/RecordingMouseShortcut.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace murmelo {

class Clock;
class RecordingShortcutGestures;

enum class CarbonHotKeyKind { recording = 1, toggle = 2 };

// Turns system-wide key and mouse events into presses and releases of the recording
// and toggle shortcuts for the gestures. Hot keys press and release directly; a
// shortcut of modifier keys counts as pressed only once its modifiers have been
// held alone for `modifierSettleTime`, and any other key during it cancels it, so
// typing a chord (Ctrl+C) never starts a recording. A press is released only by the
// source that began it. GUI thread only.
class RecordingShortcutInput final : public QObject {
public:
    static constexpr double modifierSettleTime = 0.15;

    RecordingShortcutInput(RecordingShortcutGestures &gestures, Clock &clock);

    Hotkey recordingHotkey = Hotkey::defaultRecordingHotkey();
    Hotkey toggleHotkey = Hotkey::defaultToggleHotkey();
    std::optional<RecordingMouseShortcut> recordingMouseShortcut;
    // Whether raw key events may press modifier-only shortcuts (the permission).
    bool modifierMonitoring = false;
    bool mouseMonitoring = false;
    std::function<bool()> isCaptureActive = [] { return false; };

    void handleEvent(const GlobalInputEvent &event);
    void handleHotKeyTransition(CarbonHotKeyKind kind, bool pressed);
    // Forgets the held keys and any pending modifier press.
    void resetPressState();

    // macOS modifier flags of the modifier keys held now.
    quint64 currentModifierFlags() const;
    bool isModifierShortcutSatisfied(const Hotkey &hotkey) const;
    bool isModifierPressed(const HotkeyPart::Modifier &modifier, quint64 flags) const;

private:
    enum class Owner { none, hotKey, modifiers, mouse };
    struct ModifierShortcut {
        bool armed = false;
        double armedAt = 0;
        // A chord touched this press; nothing more until its modifiers are let go.
        bool spoiled = false;
        ClockWorkItem settle;
    };

    void handleKey(const GlobalInputEvent &event);
    void handleMouse(const GlobalInputEvent &event);
    void evaluate(bool isToggle, bool otherKeyPressed, bool keyReleased);
    bool holdsAnyModifierOf(const Hotkey &hotkey) const;
    void pressFromModifiers(bool isToggle, double at);
    void releaseFromModifiers(bool isToggle);
    void cancelFromModifiers(bool isToggle, const QString &reason);
    bool isPressed(bool isToggle) const;
    ModifierShortcut &tracker(bool isToggle) { return isToggle ? m_toggle : m_recording; }

    RecordingShortcutGestures &m_gestures;
    Clock &m_clock;
    QSet<quint16> m_pressedModifierKeyCodes;
    QSet<quint32> m_otherKeysDown;
    Owner m_owner = Owner::none;
    ModifierShortcut m_recording;
    ModifierShortcut m_toggle;
};

} // namespace murmelo
