#pragma once

#include "Support/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace murmelo {

enum class HotkeyModifierKind { control, shift, option, command, function };
enum class HotkeyModifierSide { any, left, right };

template <> struct EnumStrings<HotkeyModifierKind> {
    static constexpr std::array entries {
        EnumEntry {HotkeyModifierKind::control, "control"},
        EnumEntry {HotkeyModifierKind::shift, "shift"},
        EnumEntry {HotkeyModifierKind::option, "option"},
        EnumEntry {HotkeyModifierKind::command, "command"},
        EnumEntry {HotkeyModifierKind::function, "function"},
    };
};

template <> struct EnumStrings<HotkeyModifierSide> {
    static constexpr std::array entries {
        EnumEntry {HotkeyModifierSide::any, "any"},
        EnumEntry {HotkeyModifierSide::left, "left"},
        EnumEntry {HotkeyModifierSide::right, "right"},
    };
};

// The event modifier-flag bit of a kind (the macOS values, which the input layer
// produces for its own events too).
quint64 modifierFlags(HotkeyModifierKind kind);
// The kinds whose bit is set; every other bit (Caps Lock, side bits) is ignored.
QList<HotkeyModifierKind> modifierKinds(quint64 flags);
// "⌃", "⇧", "⌥", "⌘", "Fn".
QString modifierSymbol(HotkeyModifierKind kind);

// One part of a keyboard shortcut: a modifier (with the side it must be pressed on)
// or a virtual key code.
//   JSON: {"type": "modifier", "value": {"kind": "control", "side": "any"}}
//         {"type": "keyCode", "value": 2}
class HotkeyPart {
public:
    struct Modifier {
        HotkeyModifierKind kind = HotkeyModifierKind::control;
        HotkeyModifierSide side = HotkeyModifierSide::any;

        // A modifier key's virtual key code gives its kind and side (left keys give
        // `left`); any other code, Caps Lock included, gives nothing.
        static std::optional<Modifier> fromKeyCode(quint16 keyCode);
        // The kind's bit only: the side is not consulted.
        bool isActive(quint64 flags) const { return (flags & modifierFlags(kind)) != 0; }
        // "Ctrl", "Left Ctrl", "Right Super".
        QString displayName() const;

        bool operator==(const Modifier &) const = default;
    };

    static HotkeyPart modifier(HotkeyModifierKind kind, HotkeyModifierSide side = HotkeyModifierSide::any)
    {
        return HotkeyPart(Modifier {kind, side});
    }
    static HotkeyPart keyCode(quint16 code) { return HotkeyPart(code); }

    bool isModifier() const { return std::holds_alternative<Modifier>(m_value); }
    std::optional<Modifier> asModifier() const;
    std::optional<quint16> asKeyCode() const;
    QString displayName() const;
    // The kind's symbol for a modifier (side dropped), the key name for a key code.
    QString symbolicDisplayName() const;

    QJsonObject toJson() const;
    // Nothing for anything but one of the two forms above.
    static std::optional<HotkeyPart> fromJson(const QJsonValue &json);

    bool operator==(const HotkeyPart &) const = default;

private:
    explicit HotkeyPart(Modifier modifier)
        : m_value(modifier)
    {
    }
    explicit HotkeyPart(quint16 code)
        : m_value(code)
    {
    }
    std::variant<Modifier, quint16> m_value;
};

} // namespace murmelo
