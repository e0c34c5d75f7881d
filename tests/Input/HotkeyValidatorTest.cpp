#include "Input/HotkeyValidator.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using K = HotkeyModifierKind;
using S = HotkeyModifierSide;
using R = HotkeyValidationResult;

HotkeyPart mod(K kind, S side = S::any)
{
    return HotkeyPart::modifier(kind, side);
}

HotkeyPart key(quint16 code)
{
    return HotkeyPart::keyCode(code);
}

Hotkey stored(const char *json)
{
    return *Hotkey::fromJsonData(QByteArray(json));
}

const QString modifierOnlyRefused = QStringLiteral(
    "Choose a shortcut with a letter or key. Modifier-only shortcuts are unavailable in this version.");

TEST(HotkeyValidatorTest, StructuralRulesInOrder)
{
    const DistributionPolicy direct = DistributionPolicy::policy(DistributionSource::directDistribution);
    const DistributionPolicy store = DistributionPolicy::policy(DistributionSource::appStore);
    struct Case {
        const char *name;
        Hotkey hotkey;
        DistributionPolicy policy;
        R expected;
    };
    const QList<Case> cases {
        {"empty", Hotkey(), direct, R::error("Choose at least one key to configure the shortcut.")},
        {"six stored keys, part count first",
            stored(R"({"parts":[{"type":"keyCode","value":0},{"type":"keyCode","value":1},)"
                   R"({"type":"keyCode","value":2},{"type":"keyCode","value":3},)"
                   R"({"type":"keyCode","value":4},{"type":"keyCode","value":5}]})"),
            direct, R::error("Shortcuts can include at most 5 keys.")},
        {"letter alone", Hotkey({key(0)}), direct,
            R::error("Add at least one modifier key to configure the recording shortcut.")},
        {"F5 alone", Hotkey({key(96)}), direct,
            R::error("Add at least one modifier key to configure the recording shortcut.")},
        {"two primary keys", Hotkey({mod(K::command), key(0), key(11)}), direct,
            R::error("Recording shortcut can include at most one primary key in addition to modifiers.")},
        {"Fn alone", Hotkey({mod(K::function)}), direct,
            R::error("The Fn key cannot be used in shortcuts on this system.")},
        {"Fn with Control and Space", Hotkey({mod(K::control), mod(K::function), key(49)}), direct,
            R::error("The Fn key cannot be used in shortcuts on this system.")},
        {"right Alt alone, direct", Hotkey({mod(K::option, S::right)}), direct, R::ok()},
        {"right Alt alone, store", Hotkey({mod(K::option, S::right)}), store, R::error(modifierOnlyRefused)},
        {"Ctrl+Shift+D", Hotkey::appStoreRecordingHotkey(), store, R::ok()},
        {"default Control", Hotkey::defaultRecordingHotkey(), direct, R::ok()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotkeyValidator::validate(c.hotkey, c.policy), c.expected) << c.name;
}

TEST(HotkeyValidatorTest, DesktopShortcutConflicts)
{
    const QList<std::pair<Hotkey, std::optional<QString>>> cases {
        {Hotkey({mod(K::option), key(48)}), QStringLiteral("Alt+Tab switches windows.")},
        {Hotkey({mod(K::option, S::right), key(118)}), QStringLiteral("Alt+F4 closes the active window.")},
        {Hotkey({mod(K::command, S::left), key(37)}), QStringLiteral("Super+L locks the screen.")},
        {Hotkey({mod(K::command, S::right), key(49)}),
            QStringLiteral("Super+Space switches the input source.")},
        {Hotkey({mod(K::control), mod(K::option), key(17)}), QStringLiteral("Ctrl+Alt+T opens a terminal.")},
        {Hotkey({mod(K::option), mod(K::control), key(117)}),
            QStringLiteral("Ctrl+Alt+Delete opens the log-out dialog.")},
        {Hotkey({mod(K::control), mod(K::option), key(123)}),
            QStringLiteral("Ctrl+Alt+Left Arrow switches workspaces.")},
        {Hotkey({mod(K::control), mod(K::option), key(99)}),
            QStringLiteral("Ctrl+Alt+F3 switches to a text console.")},
        {Hotkey({mod(K::control), mod(K::option), key(105)}), std::nullopt},
        {Hotkey({mod(K::control), mod(K::option), mod(K::shift), key(17)}), std::nullopt},
        {Hotkey({mod(K::option), mod(K::shift), key(48)}), std::nullopt},
        {Hotkey({mod(K::command)}), std::nullopt},
        {Hotkey::appStoreRecordingHotkey(), std::nullopt},
    };
    for (const auto &[hotkey, expected] : cases)
        EXPECT_EQ(HotkeyValidator::systemShortcutConflict(hotkey), expected)
            << hotkey.displayString().toStdString();
}

} // namespace
