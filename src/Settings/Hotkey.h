#pragma once

#include "Settings/HotkeyPart.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace murmelo {

// A keyboard shortcut: an ordered list of parts. Equal when the part lists are equal
// element by element. JSON: {"parts": [<part>, ...]}.
class Hotkey {
public:
    static constexpr int maxParts = 5;
    static constexpr int maximumParts = maxParts;

    Hotkey() = default;
    // Drops repeated parts (the first is kept) and keeps at most five parts.
    explicit Hotkey(const QList<HotkeyPart> &parts);

    const QList<HotkeyPart> &parts() const { return m_parts; }
    // The modifier parts, in part order.
    QList<HotkeyPart::Modifier> modifiers() const;
    // The first key-code part, if any.
    std::optional<quint16> keyCode() const;
    // Every key-code part, in part order.
    QList<quint16> keyCodes() const;
    // A system hot key is registered only for a shortcut with a key code; a
    // modifier-only shortcut is watched through modifier events.
    bool requiresKeyEvents() const { return keyCode().has_value(); }
    bool isModifierOnly() const { return !requiresKeyEvents(); }
    bool isSingleKey() const { return m_parts.size() == 1 && !m_parts.first().isModifier(); }
    bool isSingleLetterKey() const;
    // The toggle shortcut counts only while separate hold and toggle shortcuts are on.
    static bool requiresModifierMonitoring(const Hotkey &recording, const Hotkey &toggle, bool splitEnabled);

    // Names of keys by macOS virtual key code, US positions; "Key 0x%02X" for the rest.
    static QString keyName(quint16 keyCode);
    using KeyNameProvider = std::function<std::optional<QString>(quint16)>;
    // Part names joined with " + "; `provider`, when given, may rename key-code parts.
    QString displayString(const KeyNameProvider &provider = {}) const;
    QString symbolicDisplayString() const;

    static const Hotkey &defaultRecordingHotkey();
    static const Hotkey &defaultToggleHotkey();
    static const Hotkey &appStoreRecordingHotkey();
    static const Hotkey &appStoreToggleHotkey();
    static const QList<Hotkey> &legacyAppStoreRecordingHotkeys();
    static const QList<Hotkey> &legacyAppStoreToggleHotkeys();
    // Earlier names of the defaults, kept for the settings code that uses them.
    static const Hotkey &controlOnly() { return defaultRecordingHotkey(); }
    static const Hotkey &leftControlOnly() { return defaultToggleHotkey(); }
    static const Hotkey &controlShiftD() { return appStoreRecordingHotkey(); }
    static const Hotkey &controlShiftF() { return appStoreToggleHotkey(); }

    QJsonObject toJson() const;
    QByteArray toJsonData() const;
    // The parts exactly as stored (repeats included); nothing for a malformed value.
    static std::optional<Hotkey> fromJson(const QJsonValue &json);
    static std::optional<Hotkey> fromJsonData(const QByteArray &data);

    bool operator==(const Hotkey &) const = default;

private:
    QList<HotkeyPart> m_parts;
};

} // namespace murmelo
