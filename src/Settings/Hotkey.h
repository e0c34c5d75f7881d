#pragma once

#include "Settings/HotkeyPart.h"

#include <QByteArray>
#include <QList>

namespace murmelo {

// A keyboard shortcut: an ordered list of parts. Equal when the part lists are equal
// element by element. JSON: {"parts": [<part>, ...]}.
class Hotkey {
public:
    static constexpr int maximumParts = 5;

    Hotkey() = default;
    // Drops repeated parts (the first is kept) and keeps at most five parts.
    explicit Hotkey(const QList<HotkeyPart> &parts);

    const QList<HotkeyPart> &parts() const { return m_parts; }
    // The modifier parts, in part order.
    QList<HotkeyPart::Modifier> modifiers() const;
    // The first key-code part, if any.
    std::optional<quint16> keyCode() const;

    static const Hotkey &controlOnly();
    static const Hotkey &leftControlOnly();
    static const Hotkey &controlShiftD();
    static const Hotkey &controlShiftF();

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
