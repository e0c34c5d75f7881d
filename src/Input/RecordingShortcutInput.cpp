#include "Input/RecordingShortcutInput.h"

#include "Input/RecordingShortcutGestures.h"

#include <cmath>

namespace murmelo {

namespace {

quint16 keyCodeOf(const HotkeyPart::Modifier &modifier)
{
    using K = HotkeyModifierKind;
    const bool right = modifier.side == HotkeyModifierSide::right;
    switch (modifier.kind) {
    case K::control:
        return right ? 62 : 59;
    case K::shift:
        return right ? 60 : 56;
    case K::option:
        return right ? 61 : 58;
    case K::command:
        return right ? 54 : 55;
    case K::function:
        break;
    }
    return 63;
}

QSet<HotkeyModifierKind> kindsOf(const Hotkey &hotkey)
{
    QSet<HotkeyModifierKind> kinds;
    for (const HotkeyPart::Modifier &modifier : hotkey.modifiers())
        kinds.insert(modifier.kind);
    return kinds;
}

} // namespace

RecordingShortcutInput::RecordingShortcutInput(RecordingShortcutGestures &gestures, Clock &clock)
    : m_gestures(gestures)
    , m_clock(clock)
{
}

quint64 RecordingShortcutInput::currentModifierFlags() const
{
    quint64 flags = 0;
    for (const quint16 code : m_pressedModifierKeyCodes) {
        if (const auto modifier = HotkeyPart::Modifier::fromKeyCode(code))
            flags |= modifierFlags(modifier->kind);
    }
    return flags;
}

bool RecordingShortcutInput::isModifierPressed(const HotkeyPart::Modifier &modifier, quint64 flags) const
{
    if (!modifier.isActive(flags))
        return false;
    if (modifier.side == HotkeyModifierSide::any)
        return true;
    return m_pressedModifierKeyCodes.contains(keyCodeOf(modifier));
}

bool RecordingShortcutInput::isModifierShortcutSatisfied(const Hotkey &hotkey) const
{
    if (hotkey.parts().isEmpty())
        return false;
    const quint64 flags = currentModifierFlags();
    for (const HotkeyPart::Modifier &modifier : hotkey.modifiers()) {
        if (!isModifierPressed(modifier, flags))
            return false;
    }
    const QList<HotkeyModifierKind> held = modifierKinds(flags);
    return kindsOf(hotkey) == QSet<HotkeyModifierKind>(held.cbegin(), held.cend());
}

bool RecordingShortcutInput::holdsAnyModifierOf(const Hotkey &hotkey) const
{
    const quint64 flags = currentModifierFlags();
    for (const HotkeyPart::Modifier &modifier : hotkey.modifiers()) {
        if (modifier.isActive(flags))
            return true;
    }
    return false;
}

void RecordingShortcutInput::handleEvent(const GlobalInputEvent &event)
{
    switch (event.type) {
    case GlobalInputEvent::Type::hotKeyDown:
    case GlobalInputEvent::Type::hotKeyUp:
        if (isCaptureActive()) {
            m_gestures.cancelActiveShortcut(QStringLiteral("capture_active"));
            return;
        }
        if (event.hotKeyId == quint32(CarbonHotKeyKind::recording)
            || event.hotKeyId == quint32(CarbonHotKeyKind::toggle))
            handleHotKeyTransition(
                CarbonHotKeyKind(event.hotKeyId), event.type == GlobalInputEvent::Type::hotKeyDown);
        return;
    case GlobalInputEvent::Type::keyDown:
    case GlobalInputEvent::Type::keyUp:
        handleKey(event);
        return;
    case GlobalInputEvent::Type::buttonDown:
    case GlobalInputEvent::Type::buttonUp:
        handleMouse(event);
        return;
    }
}

void RecordingShortcutInput::handleHotKeyTransition(CarbonHotKeyKind kind, bool pressed)
{
    if (kind == CarbonHotKeyKind::toggle) {
        if (!m_gestures.splitHotkeysEnabled)
            return;
        if (pressed && !m_gestures.isToggleShortcutPressed) {
            m_gestures.isToggleShortcutPressed = true;
            m_gestures.handleToggleShortcutDown();
        } else if (!pressed) {
            m_gestures.isToggleShortcutPressed = false;
        }
        return;
    }
    if (pressed && !m_gestures.isShortcutPressed) {
        m_gestures.isShortcutPressed = true;
        m_owner = Owner::hotKey;
        m_gestures.handleShortcutDown();
    } else if (!pressed && m_gestures.isShortcutPressed && m_owner == Owner::hotKey) {
        m_gestures.isShortcutPressed = false;
        m_owner = Owner::none;
        m_gestures.handleShortcutUp();
    }
}

void RecordingShortcutInput::handleKey(const GlobalInputEvent &event)
{
    const bool down = event.type == GlobalInputEvent::Type::keyDown;
    const auto modifier = event.keyCode ? HotkeyPart::Modifier::fromKeyCode(*event.keyCode) : std::nullopt;
    if (modifier) {
        if (down)
            m_pressedModifierKeyCodes.insert(*event.keyCode);
        else
            m_pressedModifierKeyCodes.remove(*event.keyCode);
    } else if (down) {
        m_otherKeysDown.insert(event.rawKeyCode);
    } else {
        m_otherKeysDown.remove(event.rawKeyCode);
    }
    if (!modifierMonitoring || (down && event.isRepeat))
        return;
    if (isCaptureActive()) {
        m_recording.settle.cancel();
        m_toggle.settle.cancel();
        m_recording.armed = m_toggle.armed = false;
        m_gestures.cancelActiveShortcut(QStringLiteral("capture_active"));
        return;
    }
    for (const bool isToggle : {false, true}) {
        const Hotkey &hotkey = isToggle ? toggleHotkey : recordingHotkey;
        // A key that is not one of this shortcut's modifiers, pressed while one of them is held.
        const bool ownKey = modifier && kindsOf(hotkey).contains(modifier->kind);
        evaluate(isToggle, down && !ownKey, !down);
    }
}

bool RecordingShortcutInput::isPressed(bool isToggle) const
{
    return isToggle ? m_gestures.isToggleShortcutPressed
                    : (m_gestures.isShortcutPressed && m_owner == Owner::modifiers);
}

void RecordingShortcutInput::evaluate(bool isToggle, bool otherKeyPressed, bool keyReleased)
{
    const Hotkey &hotkey = isToggle ? toggleHotkey : recordingHotkey;
    ModifierShortcut &state = tracker(isToggle);
    if (isToggle && !m_gestures.splitHotkeysEnabled) {
        state.settle.cancel();
        state.armed = false;
        if (m_gestures.isToggleShortcutPressed) {
            m_gestures.isToggleShortcutPressed = false;
            m_gestures.cancelToggleDoubleTap();
        }
        return;
    }
    if (hotkey.requiresKeyEvents())
        return;

    if (otherKeyPressed && holdsAnyModifierOf(hotkey))
        state.spoiled = true;
    if (!holdsAnyModifierOf(hotkey))
        state.spoiled = false;

    const bool satisfied = !state.spoiled && m_otherKeysDown.isEmpty() && isModifierShortcutSatisfied(hotkey);
    if (satisfied) {
        if (!state.armed && !isPressed(isToggle)) {
            state.armed = true;
            state.armedAt = m_gestures.now();
            state.settle.schedule(m_clock,
                std::chrono::nanoseconds(qint64(std::llround(modifierSettleTime * 1e9))), this,
                [this, isToggle] {
                    ModifierShortcut &settled = tracker(isToggle);
                    settled.armed = false;
                    pressFromModifiers(isToggle, settled.armedAt);
                });
        }
        return;
    }
    if (state.armed) {
        state.settle.cancel();
        state.armed = false;
        // Let go before settling, without a chord: a quick tap, announced now.
        if (keyReleased && !state.spoiled) {
            pressFromModifiers(isToggle, state.armedAt);
            releaseFromModifiers(isToggle);
        }
        return;
    }
    if (!isPressed(isToggle))
        return;
    if (state.spoiled)
        cancelFromModifiers(isToggle, QStringLiteral("other_key_pressed"));
    else
        releaseFromModifiers(isToggle);
}

void RecordingShortcutInput::pressFromModifiers(bool isToggle, double at)
{
    if (isToggle) {
        if (m_gestures.isToggleShortcutPressed)
            return;
        m_gestures.isToggleShortcutPressed = true;
        m_gestures.handleToggleShortcutDown();
        return;
    }
    if (m_gestures.isShortcutPressed) {
        m_gestures.handleShortcutDown(at);
        return;
    }
    m_gestures.isShortcutPressed = true;
    m_owner = Owner::modifiers;
    m_gestures.handleShortcutDown(at);
}

void RecordingShortcutInput::releaseFromModifiers(bool isToggle)
{
    if (isToggle) {
        m_gestures.isToggleShortcutPressed = false;
        return;
    }
    if (!m_gestures.isShortcutPressed || m_owner != Owner::modifiers)
        return;
    m_gestures.isShortcutPressed = false;
    m_owner = Owner::none;
    m_gestures.handleShortcutUp();
}

void RecordingShortcutInput::cancelFromModifiers(bool isToggle, const QString &reason)
{
    if (isToggle) {
        m_gestures.isToggleShortcutPressed = false;
        return;
    }
    m_owner = Owner::none;
    m_gestures.cancelActiveShortcut(reason);
}

void RecordingShortcutInput::handleMouse(const GlobalInputEvent &event)
{
    if (!mouseMonitoring || !recordingMouseShortcut
        || recordingMouseShortcut->buttonNumber != event.buttonNumber)
        return;
    if (isCaptureActive()) {
        m_gestures.cancelActiveShortcut(QStringLiteral("capture_active"));
        return;
    }
    if (event.type == GlobalInputEvent::Type::buttonDown) {
        if (m_gestures.isMouseShortcutPressed)
            return;
        m_gestures.isMouseShortcutPressed = true;
        if (!m_gestures.isShortcutPressed) {
            m_gestures.isShortcutPressed = true;
            m_owner = Owner::mouse;
        }
        m_gestures.handleShortcutDown();
        return;
    }
    if (!m_gestures.isMouseShortcutPressed)
        return;
    m_gestures.isMouseShortcutPressed = false;
    if (m_owner != Owner::mouse || !m_gestures.isShortcutPressed) {
        // Another source began this press (or it was cancelled): the gestures end it there.
        return;
    }
    m_gestures.isShortcutPressed = false;
    m_owner = Owner::none;
    m_gestures.handleShortcutUp();
}

void RecordingShortcutInput::resetPressState()
{
    m_pressedModifierKeyCodes.clear();
    m_otherKeysDown.clear();
    m_owner = Owner::none;
    for (ModifierShortcut *state : {&m_recording, &m_toggle}) {
        state->settle.cancel();
        state->armed = false;
        state->spoiled = false;
    }
}

} // namespace murmelo
