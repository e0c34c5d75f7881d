#include "Settings/Hotkey.h"
#include "Settings/RecordingMouseShortcut.h"
#include "Settings/RecordingShortcutBehavior.h"

#include <QHash>
#include <QStringList>

namespace murmelo {

// Display texts of shortcuts. They name physical key positions (US layout), so they
// do not change with the active layout; Option and Command are the Alt and Super keys.

namespace {

const QHash<quint16, QString> &keyNameTable()
{
    static const QHash<quint16, QString> table = [] {
        const std::pair<quint16, const char16_t *> entries[] = {
            {0, u"A"},
            {1, u"S"},
            {2, u"D"},
            {3, u"F"},
            {4, u"H"},
            {5, u"G"},
            {6, u"Z"},
            {7, u"X"},
            {8, u"C"},
            {9, u"V"},
            {10, u"Section (§)"},
            {11, u"B"},
            {12, u"Q"},
            {13, u"W"},
            {14, u"E"},
            {15, u"R"},
            {16, u"Y"},
            {17, u"T"},
            {18, u"1"},
            {19, u"2"},
            {20, u"3"},
            {21, u"4"},
            {22, u"6"},
            {23, u"5"},
            {24, u"="},
            {25, u"9"},
            {26, u"7"},
            {27, u"-"},
            {28, u"8"},
            {29, u"0"},
            {30, u"]"},
            {31, u"O"},
            {32, u"U"},
            {33, u"["},
            {34, u"I"},
            {35, u"P"},
            {36, u"Return"},
            {37, u"L"},
            {38, u"J"},
            {39, u"'"},
            {40, u"K"},
            {41, u";"},
            {42, u"\\"},
            {43, u","},
            {44, u"/"},
            {45, u"N"},
            {46, u"M"},
            {47, u"."},
            {48, u"Tab"},
            {49, u"Space"},
            {50, u"`"},
            {51, u"Delete"},
            {53, u"Esc"},
            {54, u"Right Super"},
            {55, u"Super"},
            {56, u"Shift"},
            {57, u"Caps Lock"},
            {58, u"Alt"},
            {59, u"Control"},
            {60, u"Right Shift"},
            {61, u"Right Alt"},
            {62, u"Right Control"},
            {63, u"Fn"},
            {64, u"F17"},
            {65, u"Keypad ."},
            {67, u"Keypad *"},
            {69, u"Keypad +"},
            {71, u"Clear"},
            {72, u"Volume Up"},
            {73, u"Volume Down"},
            {74, u"Mute"},
            {75, u"Keypad /"},
            {76, u"Keypad Enter"},
            {78, u"Keypad -"},
            {79, u"F18"},
            {80, u"F19"},
            {81, u"Keypad ="},
            {82, u"Keypad 0"},
            {83, u"Keypad 1"},
            {84, u"Keypad 2"},
            {85, u"Keypad 3"},
            {86, u"Keypad 4"},
            {87, u"Keypad 5"},
            {88, u"Keypad 6"},
            {89, u"Keypad 7"},
            {90, u"F20"},
            {91, u"Keypad 8"},
            {92, u"Keypad 9"},
            {93, u"¥ (Yen)"},
            {94, u"JIS _"},
            {95, u"Keypad ,"},
            {96, u"F5"},
            {97, u"F6"},
            {98, u"F7"},
            {99, u"F3"},
            {100, u"F8"},
            {101, u"F9"},
            {102, u"Eisu"},
            {103, u"F11"},
            {104, u"Kana"},
            {105, u"F13"},
            {106, u"F16"},
            {107, u"F14"},
            {109, u"F10"},
            {111, u"F12"},
            {113, u"F15"},
            {114, u"Help"},
            {115, u"Home"},
            {116, u"Page Up"},
            {117, u"Forward Delete"},
            {118, u"F4"},
            {119, u"End"},
            {120, u"F2"},
            {121, u"Page Down"},
            {122, u"F1"},
            {123, u"Left Arrow"},
            {124, u"Right Arrow"},
            {125, u"Down Arrow"},
            {126, u"Up Arrow"},
        };
        QHash<quint16, QString> result;
        for (const auto &[code, name] : entries)
            result.insert(code, QString::fromUtf16(name));
        return result;
    }();
    return table;
}

QString modifierWord(HotkeyModifierKind kind)
{
    switch (kind) {
    case HotkeyModifierKind::control:
        return QStringLiteral("Ctrl");
    case HotkeyModifierKind::shift:
        return QStringLiteral("Shift");
    case HotkeyModifierKind::option:
        return QStringLiteral("Alt");
    case HotkeyModifierKind::command:
        return QStringLiteral("Super");
    case HotkeyModifierKind::function:
        return QStringLiteral("Fn");
    }
    return {};
}

} // namespace

QString modifierSymbol(HotkeyModifierKind kind)
{
    switch (kind) {
    case HotkeyModifierKind::control:
        return QStringLiteral("\u2303");
    case HotkeyModifierKind::shift:
        return QStringLiteral("\u21E7");
    case HotkeyModifierKind::option:
        return QStringLiteral("\u2325");
    case HotkeyModifierKind::command:
        return QStringLiteral("\u2318");
    case HotkeyModifierKind::function:
        return QStringLiteral("Fn");
    }
    return {};
}

QString HotkeyPart::Modifier::displayName() const
{
    switch (side) {
    case HotkeyModifierSide::left:
        return QStringLiteral("Left ") + modifierWord(kind);
    case HotkeyModifierSide::right:
        return QStringLiteral("Right ") + modifierWord(kind);
    case HotkeyModifierSide::any:
        break;
    }
    return modifierWord(kind);
}

QString HotkeyPart::displayName() const
{
    if (const auto modifier = asModifier())
        return modifier->displayName();
    return Hotkey::keyName(*asKeyCode());
}

QString HotkeyPart::symbolicDisplayName() const
{
    if (const auto modifier = asModifier())
        return modifierSymbol(modifier->kind);
    return Hotkey::keyName(*asKeyCode());
}

QString Hotkey::keyName(quint16 keyCode)
{
    const auto found = keyNameTable().constFind(keyCode);
    if (found != keyNameTable().constEnd())
        return *found;
    return QStringLiteral("Key 0x") + QStringLiteral("%1").arg(keyCode, 2, 16, QLatin1Char('0')).toUpper();
}

QString Hotkey::displayString(const KeyNameProvider &provider) const
{
    QStringList names;
    for (const HotkeyPart &part : m_parts) {
        const auto code = part.asKeyCode();
        const std::optional<QString> provided = (code && provider) ? provider(*code) : std::nullopt;
        names.append(provided ? *provided : part.displayName());
    }
    return names.join(QStringLiteral(" + "));
}

QString Hotkey::symbolicDisplayString() const
{
    QStringList names;
    for (const HotkeyPart &part : m_parts)
        names.append(part.symbolicDisplayName());
    return names.join(QStringLiteral(" + "));
}

bool Hotkey::isSingleLetterKey() const
{
    if (!isSingleKey())
        return false;
    const QString name = keyName(*keyCode());
    return name.size() == 1 && (name.front().isLetter() || name.front().isMark());
}

QString RecordingMouseShortcut::displayName() const
{
    return QStringLiteral("Mouse Button %1").arg(buttonNumber);
}

} // namespace murmelo
