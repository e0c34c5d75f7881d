#include "Input/HotkeyCaptureHandler.h"
#include "Input/HotkeyPrompt.h"
#include "Platform/fakes/FakePermissionHelper.h"

#include "Settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = HotkeyModifierKind;
using S = HotkeyModifierSide;
using Outcome = HotkeyCommitOutcome;

HotkeyPart mod(K kind, S side = S::any)
{
    return HotkeyPart::modifier(kind, side);
}

HotkeyPart key(quint16 code)
{
    return HotkeyPart::keyCode(code);
}

class FakeHotkeyPrompt final : public HotkeyPrompt {
public:
    void showNotSupported(const QString &message) override { shown.append(message); }
    bool confirmConflict(const Hotkey &, const Hotkey &, const QString &warning) override
    {
        conflicts.append(warning);
        return proceed;
    }
    QStringList shown;
    QStringList conflicts;
    bool proceed = true;
};

const QString distinctMessage
    = QStringLiteral("Hold and toggle shortcuts must be different when split hotkeys are enabled.");

class HotkeyCommitTest : public ::testing::Test {
protected:
    void start(DistributionSource distribution = DistributionSource::directDistribution)
    {
        harness = std::make_unique<SettingsHarness>(distribution);
        settings = &harness->start();
        handler = std::make_unique<HotkeyCaptureHandler>(*settings, prompt, permissions);
    }

    std::unique_ptr<SettingsHarness> harness;
    SettingsManager *settings = nullptr;
    FakeHotkeyPrompt prompt;
    std::shared_ptr<FakePermissionHelper> permissions = std::make_shared<FakePermissionHelper>();
    std::unique_ptr<HotkeyCaptureHandler> handler;
};

TEST_F(HotkeyCommitTest, DistinctnessIsCheckedForTheToggleRoleEvenWhenSplitIsOff)
{
    start();
    const Hotkey controlShiftK({mod(K::control), mod(K::shift), key(40)});
    settings->setToggleRecordingHotkey(controlShiftK);
    EXPECT_EQ(handler->commitRecordingHotkey(controlShiftK), Outcome::committed());
    EXPECT_EQ(settings->recordingHotkey(), controlShiftK);

    EXPECT_EQ(handler->commitToggleRecordingHotkey(controlShiftK), Outcome::rejected());
    EXPECT_EQ(prompt.shown, QStringList {distinctMessage});
}

TEST_F(HotkeyCommitTest, SplitDistinctnessComparesEffectiveForms)
{
    struct Case {
        const char *name;
        Hotkey hold;
        Hotkey storedToggle;
        bool accepted;
    };
    const QList<Case> cases {
        {"sides collapse with a key", Hotkey({mod(K::command, S::left), key(40)}),
            Hotkey({mod(K::command, S::right), key(40)}), false},
        {"modifier-only keeps sides", Hotkey({mod(K::option, S::left)}), Hotkey({mod(K::option, S::right)}),
            true},
        {"order matters", Hotkey({mod(K::command), mod(K::shift), key(40)}),
            Hotkey({mod(K::shift), mod(K::command), key(40)}), true},
        {"toggle without modifier reads as its default", Hotkey::defaultToggleHotkey(), Hotkey({key(40)}),
            false},
    };
    for (const Case &c : cases) {
        start();
        prompt.shown.clear();
        settings->setSplitRecordingHotkeys(true);
        // Written through the store to keep the stored toggle shortcut unrepaired.
        const Hotkey before = settings->recordingHotkey();
        EXPECT_TRUE(handler->passesSplitDistinctness(c.hold, c.storedToggle, true,
                        Hotkey::defaultRecordingHotkey(), Hotkey::defaultToggleHotkey())
            == c.accepted)
            << c.name;
        EXPECT_EQ(prompt.shown.isEmpty(), c.accepted) << c.name;
        EXPECT_EQ(settings->recordingHotkey(), before);
    }
}

TEST_F(HotkeyCommitTest, EffectiveForm)
{
    EXPECT_EQ(HotkeyCaptureHandler::effectiveHotkey(Hotkey({key(40)}), Hotkey::defaultToggleHotkey()),
        Hotkey::defaultToggleHotkey());
    EXPECT_EQ(HotkeyCaptureHandler::effectiveHotkey(
                  Hotkey({mod(K::command, S::left), mod(K::command, S::right), key(40), key(37)}), Hotkey()),
        Hotkey({mod(K::command), key(40)}));
    EXPECT_EQ(HotkeyCaptureHandler::effectiveHotkey(Hotkey({mod(K::option, S::right)}), Hotkey()),
        Hotkey({mod(K::option, S::right)}));
}

TEST_F(HotkeyCommitTest, ModifierOnlyWaitsForInputPermission)
{
    start();
    const Hotkey rightAlt({mod(K::option, S::right)});
    permissions->setAccessibilityTrusted(false);
    EXPECT_EQ(handler->commitRecordingHotkey(rightAlt), Outcome::needsAccessibility(rightAlt));
    EXPECT_EQ(settings->recordingHotkey(), Hotkey::defaultRecordingHotkey());

    permissions->setAccessibilityTrusted(true);
    EXPECT_EQ(handler->commitRecordingHotkey(rightAlt), Outcome::committed());
    EXPECT_EQ(settings->recordingHotkey(), rightAlt);
    EXPECT_EQ(handler->commitRecordingHotkey(rightAlt), Outcome::committed()) << "same shortcut again";
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(HotkeyCommitTest, RefusalsAreShownAndNothingIsWritten)
{
    start(DistributionSource::appStore);
    const Hotkey before = settings->recordingHotkey();
    EXPECT_EQ(handler->commitRecordingHotkey(Hotkey({mod(K::option, S::right)})), Outcome::rejected());
    EXPECT_EQ(handler->commitRecordingHotkey(Hotkey({mod(K::function), key(49)})), Outcome::rejected());
    EXPECT_EQ(handler->commitToggleRecordingHotkey(Hotkey()), Outcome::rejected());
    EXPECT_EQ(prompt.shown,
        (QStringList {QStringLiteral("Choose a shortcut with a letter or key. Modifier-only shortcuts are "
                                     "unavailable in this version."),
            QStringLiteral("The Fn key cannot be used in shortcuts on this system."),
            QStringLiteral("Choose at least one key to configure the shortcut.")}));
    EXPECT_EQ(settings->recordingHotkey(), before);
}

TEST(HotkeyPromptTest, ConflictTextNamesBothShortcuts)
{
    EXPECT_EQ(HotkeyPrompt::conflictInformativeText(Hotkey({HotkeyPart::modifier(K::option), key(48)}),
                  Hotkey::defaultRecordingHotkey(), QStringLiteral("Alt+Tab switches windows.")),
        QStringLiteral(
            "Alt + Tab might interfere with other desktop shortcuts.\n\nAlt+Tab switches windows.\n\n"
            "Choose Proceed to keep this shortcut, or Restore Default to revert to Ctrl."));
}

} // namespace
