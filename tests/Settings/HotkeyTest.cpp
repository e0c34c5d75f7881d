#include "Settings/Hotkey.h"
#include "Settings/RecordingMouseShortcut.h"
#include "Settings/RecordingShortcutBehavior.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using K = HotkeyModifierKind;
using S = HotkeyModifierSide;

HotkeyPart mod(K kind, S side = S::any)
{
    return HotkeyPart::modifier(kind, side);
}

HotkeyPart key(quint16 code)
{
    return HotkeyPart::keyCode(code);
}

QJsonValue parse(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

TEST(HotkeyTest, ConstructionDropsRepeatsAndKeepsFiveParts)
{
    struct Case {
        const char *name;
        QList<HotkeyPart> input;
        QList<HotkeyPart> expected;
    };
    const QList<Case> cases {
        {"repeat dropped", {mod(K::command), mod(K::command), key(40)}, {mod(K::command), key(40)}},
        {"seven parts keep five", {key(0), key(1), key(2), key(3), key(4), key(5), key(6)},
            {key(0), key(1), key(2), key(3), key(4)}},
        {"skipped repeats do not count",
            {key(0), key(0), key(0), key(0), key(0), key(11), key(8), key(2), key(14), key(3)},
            {key(0), key(11), key(8), key(2), key(14)}},
        {"sides make different parts", {mod(K::command), mod(K::command, S::left)},
            {mod(K::command), mod(K::command, S::left)}},
        {"key code 0 and a modifier", {key(0), mod(K::control)}, {key(0), mod(K::control)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hotkey(c.input).parts(), c.expected) << c.name;
}

TEST(HotkeyTest, ViewsOfAShortcut)
{
    const Hotkey empty;
    EXPECT_TRUE(empty.isModifierOnly());
    EXPECT_FALSE(empty.requiresKeyEvents());
    EXPECT_FALSE(empty.keyCode().has_value());
    EXPECT_FALSE(empty.isSingleKey());

    const Hotkey commandKL({mod(K::command), key(40), key(37)});
    EXPECT_EQ(commandKL.keyCode(), quint16(40));
    EXPECT_EQ(commandKL.keyCodes(), (QList<quint16> {40, 37}));
    EXPECT_FALSE(commandKL.isSingleKey());
    EXPECT_TRUE(commandKL.requiresKeyEvents());

    EXPECT_TRUE(Hotkey({key(105)}).isSingleKey());
    EXPECT_FALSE(Hotkey({mod(K::shift), key(105)}).isSingleKey());
    EXPECT_NE(
        Hotkey({mod(K::shift), mod(K::command), key(40)}), Hotkey({mod(K::command), mod(K::shift), key(40)}));

    const Hotkey keyShortcut({mod(K::control), key(2)});
    const Hotkey modifierOnly({mod(K::option)});
    EXPECT_FALSE(Hotkey::requiresModifierMonitoring(keyShortcut, modifierOnly, false));
    EXPECT_TRUE(Hotkey::requiresModifierMonitoring(keyShortcut, modifierOnly, true));
    EXPECT_TRUE(Hotkey::requiresModifierMonitoring(modifierOnly, keyShortcut, false));
}

TEST(HotkeyTest, ModifiersFromKeyCodesAndFlags)
{
    EXPECT_FALSE(HotkeyPart::Modifier::fromKeyCode(57).has_value()) << "Caps Lock";
    EXPECT_FALSE(HotkeyPart::Modifier::fromKeyCode(0).has_value());
    EXPECT_EQ(HotkeyPart::Modifier::fromKeyCode(63), (HotkeyPart::Modifier {K::function, S::any}));
    EXPECT_EQ(HotkeyPart::Modifier::fromKeyCode(54), (HotkeyPart::Modifier {K::command, S::right}));
    EXPECT_EQ(HotkeyPart::Modifier::fromKeyCode(59), (HotkeyPart::Modifier {K::control, S::left}));

    EXPECT_EQ(modifierKinds(0x120000), (QList<K> {K::shift, K::command}));
    EXPECT_TRUE(modifierKinds(0x10000).isEmpty());
    EXPECT_TRUE((HotkeyPart::Modifier {K::control, S::left}).isActive(0x40000));
    EXPECT_FALSE((HotkeyPart::Modifier {K::function, S::any}).isActive(0x40000));
    EXPECT_TRUE((HotkeyPart::Modifier {K::function, S::any}).isActive(0x800000));
}

TEST(HotkeyTest, StoredFormReadsAndRefuses)
{
    struct Case {
        const char *json;
        std::optional<Hotkey> expected;
    };
    const QList<Case> cases {
        {R"({"parts":[{"type":"modifier","value":{"kind":"control","side":"left"}}]})",
            Hotkey({mod(K::control, S::left)})},
        {R"({"parts":[{"type":"modifier","value":{"kind":"control"}}]})", Hotkey({mod(K::control)})},
        {R"({"parts":[{"type":"modifier","value":{"kind":"control","side":null}}]})",
            Hotkey({mod(K::control)})},
        {R"({"parts":[{"type":"modifier","value":{"kind":"control","side":"any"}}]})",
            Hotkey({mod(K::control)})},
        {R"({"parts":[{"type":"keyCode","value":65535}]})", Hotkey({key(65535)})},
        {R"({"parts":[]})", Hotkey()},
        {R"({"parts":[{"type":"keyCode","value":70000}]})", std::nullopt},
        {R"({"parts":[{"type":"keyCode","value":-1}]})", std::nullopt},
        {R"({"parts":[{"type":"keyCode","value":1.5}]})", std::nullopt},
        {R"({"parts":[{"type":"key","value":2}]})", std::nullopt},
        {R"({"parts":[{"type":"modifier","value":{"kind":"ctrl"}}]})", std::nullopt},
        {R"({"parts":[{"type":"modifier","value":{"kind":"control","side":"both"}}]})", std::nullopt},
        {R"({"parts":[{"type":"modifier","value":{"kind":"control","side":3}}]})", std::nullopt},
        {R"({"parts":[{"type":"modifier","value":{"side":"left"}}]})", std::nullopt},
        {R"({"parts":[{"type":"keyCode"}]})", std::nullopt},
        {R"({"shortcut":[]})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hotkey::fromJson(parse(c.json)), c.expected) << c.json;
}

TEST(HotkeyTest, StoredFormKeepsRepeatsAndLeavesAnySideOut)
{
    QList<HotkeyPart> sixParts {key(0), key(0), key(1), key(2), key(3), key(4)};
    const QByteArray repeated = R"({"parts":[{"type":"keyCode","value":0},{"type":"keyCode","value":0},)"
                                R"({"type":"keyCode","value":1},{"type":"keyCode","value":2},)"
                                R"({"type":"keyCode","value":3},{"type":"keyCode","value":4}]})";
    const auto read = Hotkey::fromJsonData(repeated);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->parts(), sixParts);
    EXPECT_EQ(read->toJsonData(), repeated);

    EXPECT_EQ(Hotkey::appStoreRecordingHotkey().toJsonData(),
        QByteArray(R"({"parts":[{"type":"modifier","value":{"kind":"control"}},)"
                   R"({"type":"modifier","value":{"kind":"shift"}},{"type":"keyCode","value":2}]})"));
    EXPECT_EQ(Hotkey::defaultToggleHotkey().toJsonData(),
        QByteArray(R"({"parts":[{"type":"modifier","value":{"kind":"control","side":"left"}}]})"));
}

TEST(HotkeyTest, MouseShortcutNeedsButtonTwoOrAbove)
{
    for (const qint64 number : {-1, 0, 1}) {
        EXPECT_FALSE(RecordingMouseShortcut::make(number).has_value()) << number;
        EXPECT_FALSE(RecordingMouseShortcut::fromJsonData(
            QStringLiteral(R"({"buttonNumber":%1})").arg(number).toUtf8())
                         .has_value())
            << number;
    }
    for (const qint64 number : {2, 3, 4}) {
        const auto made = RecordingMouseShortcut::make(number);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(RecordingMouseShortcut::fromJsonData(made->toJsonData()), made);
    }
    EXPECT_FALSE(RecordingMouseShortcut::fromJsonData(R"({"button":3})").has_value());
    EXPECT_EQ(RecordingMouseShortcut {2}.displayName(), QStringLiteral("Mouse Button 2"));
}

TEST(HotkeyTest, BehaviourRawValuesAndFlags)
{
    EXPECT_EQ(
        enumFromString<RecordingShortcutBehavior>(u"toggleOnly"), RecordingShortcutBehavior::toggleOnly);
    EXPECT_FALSE(enumFromString<RecordingShortcutBehavior>(u"toggle_only").has_value());
    EXPECT_FALSE(enumFromString<RecordingShortcutBehavior>(u"Toggle").has_value());
    EXPECT_EQ(diagnosticsValue(RecordingShortcutBehavior::toggleOnly), QStringLiteral("toggle_only"));
    EXPECT_EQ(diagnosticsValue(RecordingShortcutBehavior::holdOnly), QStringLiteral("hold_only"));
    EXPECT_TRUE(allowsHold(RecordingShortcutBehavior::both));
    EXPECT_FALSE(allowsHold(RecordingShortcutBehavior::toggleOnly));
    EXPECT_FALSE(allowsToggle(RecordingShortcutBehavior::holdOnly));
    EXPECT_EQ(title(RecordingShortcutBehavior::holdOnly), QStringLiteral("Hold"));
}

TEST(HotkeyNamesTest, KeyNames)
{
    const QList<std::pair<int, QString>> cases {{0, "A"}, {49, "Space"}, {10, QStringLiteral("Section (§)")},
        {52, "Key 0x34"}, {300, "Key 0x12C"}, {42, "\\"}, {50, "`"}, {58, "Alt"}, {61, "Right Alt"},
        {55, "Super"}, {54, "Right Super"}, {122, "F1"}, {127, "Key 0x7F"}};
    for (const auto &[code, name] : cases)
        EXPECT_EQ(Hotkey::keyName(quint16(code)), name) << code;
}

TEST(HotkeyNamesTest, DisplayStrings)
{
    struct Case {
        Hotkey hotkey;
        QString words;
        QString symbols;
    };
    const QList<Case> cases {
        {Hotkey::defaultRecordingHotkey(), "Ctrl", QStringLiteral("⌃")},
        {Hotkey::defaultToggleHotkey(), "Left Ctrl", QStringLiteral("⌃")},
        {Hotkey::appStoreRecordingHotkey(), "Ctrl + Shift + D", QStringLiteral("⌃ + ⇧ + D")},
        {Hotkey({mod(K::command), key(49)}), "Super + Space", QStringLiteral("⌘ + Space")},
        {Hotkey({mod(K::option, S::right), key(0)}), "Right Alt + A", QStringLiteral("⌥ + A")},
        {Hotkey({mod(K::command, S::left), key(55)}), "Left Super + Super", QStringLiteral("⌘ + Super")},
        {Hotkey({mod(K::function, S::left)}), "Left Fn", "Fn"},
        {Hotkey(), "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.hotkey.displayString(), c.words);
        EXPECT_EQ(c.hotkey.symbolicDisplayString(), c.symbols);
    }
    const Hotkey withProvider({mod(K::control), key(2)});
    EXPECT_EQ(withProvider.displayString([](quint16) { return std::optional(QStringLiteral("Ä")); }),
        QStringLiteral("Ctrl + Ä"));
}

TEST(HotkeyNamesTest, SingleLetterKey)
{
    EXPECT_TRUE(Hotkey({key(0)}).isSingleLetterKey());
    EXPECT_FALSE(Hotkey({key(18)}).isSingleLetterKey()) << "1";
    EXPECT_FALSE(Hotkey({key(49)}).isSingleLetterKey()) << "Space";
    EXPECT_FALSE(Hotkey({key(10)}).isSingleLetterKey()) << "Section";
    EXPECT_FALSE(Hotkey({mod(K::shift), key(0)}).isSingleLetterKey());
}

} // namespace
