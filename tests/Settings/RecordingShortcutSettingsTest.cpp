#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = HotkeyModifierKind;
using S = HotkeyModifierSide;

std::optional<Hotkey> storedHoldShortcut(const SettingsHarness &harness)
{
    const auto data
        = harness.defaults->dataValue(SettingsKeys::rawValue(SettingsKey::recordingShortcutPreferences));
    if (!data)
        return std::nullopt;
    const auto preferences = RecordingShortcutPreferences::fromJsonData(*data);
    return preferences ? std::optional<Hotkey>(preferences->shortcut()) : std::nullopt;
}

std::optional<Hotkey> storedToggleShortcut(const SettingsHarness &harness)
{
    const auto data
        = harness.defaults->dataValue(SettingsKeys::rawValue(SettingsKey::toggleRecordingShortcut));
    return data ? Hotkey::fromJsonData(*data) : std::nullopt;
}

TEST(RecordingShortcutSettingsTest, AssignedShortcutsAreStoredInNormalForm)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();

    settings.setRecordingHotkey(hotkey({mod(K::option, S::left), mod(K::option, S::right), key(40)}));
    EXPECT_EQ(settings.recordingHotkey(), hotkey({mod(K::option), key(40)}));
    EXPECT_EQ(storedHoldShortcut(harness), settings.recordingHotkey());
    EXPECT_EQ(settings.recordingShortcutPreferences().shortcut(), settings.recordingHotkey());

    settings.setRecordingHotkey(hotkey({key(0)}));
    EXPECT_EQ(settings.recordingHotkey(), settings.defaultHoldHotkey()) << "a shortcut needs a modifier";

    settings.setToggleRecordingHotkey(hotkey({mod(K::shift, S::right), key(3), key(4)}));
    EXPECT_EQ(settings.toggleRecordingHotkey(), hotkey({mod(K::shift), key(3)}));
    EXPECT_EQ(storedToggleShortcut(harness), settings.toggleRecordingHotkey());
}

TEST(RecordingShortcutSettingsTest, AnUnchangedShortcutWritesNothingAndSendsNothing)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRecordingHotkey(settings.recordingHotkey());
    settings.setToggleRecordingHotkey(settings.toggleRecordingHotkey());
    EXPECT_TRUE(harness.defaults->writes().empty());
    EXPECT_TRUE(harness.telemetry->events.empty());
}

TEST(RecordingShortcutSettingsTest, ChangesAreTrackedOnlyOnceTheSettingsAreReady)
{
    SettingsHarness harness;
    harness.seed(SettingsKey::recordingShortcutPreferences,
        RecordingShortcutPreferences(hotkey({mod(K::command), key(1)})).toJsonData());
    SettingsManager &settings = harness.start();
    EXPECT_TRUE(harness.telemetry->events.empty()) << "nothing is sent during the load";

    settings.setToggleRecordingHotkey(hotkey({mod(K::control), mod(K::shift), key(7)}));
    ASSERT_EQ(harness.telemetry->events.size(), 1u);
    const RecordedEvent &event = harness.telemetry->events.front();
    EXPECT_EQ(event.name, QStringLiteral("hotkey_changed"));
    EXPECT_EQ(
        event.properties.value(QStringLiteral("hotkey_type")).toString(), QStringLiteral("recording_toggle"));
    EXPECT_EQ(event.properties.value(QStringLiteral("modifier_keys_count")).toInteger(), 2);
    EXPECT_EQ(event.properties.value(QStringLiteral("contains_key_code")).toBool(), true);
    EXPECT_EQ(event.properties.value(QStringLiteral("is_default")).toBool(), false);

    settings.setRecordingHotkey(Hotkey::controlOnly());
    ASSERT_EQ(harness.telemetry->events.size(), 2u);
    EXPECT_EQ(harness.telemetry->events[1].properties.value(QStringLiteral("hotkey_type")).toString(),
        QStringLiteral("recording_combined"));
    EXPECT_TRUE(harness.telemetry->events[1].properties.value(QStringLiteral("is_default")).toBool());
}

TEST(RecordingShortcutSettingsTest, SplitModeKeepsTheToggleShortcutApart)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRecordingHotkey(hotkey({mod(K::command), key(9)}));
    settings.setSplitRecordingHotkeys(true);

    settings.setToggleRecordingHotkey(hotkey({mod(K::command, S::left), key(9)}));
    EXPECT_EQ(settings.toggleRecordingHotkey(), settings.defaultToggleHotkey());

    // When the default toggle shortcut is the hold shortcut, the default hold one is used.
    settings.setRecordingHotkey(Hotkey::leftControlOnly());
    settings.setToggleRecordingHotkey(Hotkey::leftControlOnly());
    EXPECT_EQ(settings.toggleRecordingHotkey(), settings.defaultHoldHotkey());
    EXPECT_TRUE(settings.splitRecordingHotkeys());
    EXPECT_EQ(storedToggleShortcut(harness), settings.defaultHoldHotkey());
    EXPECT_TRUE(harness.errors.empty());
}

TEST(RecordingShortcutSettingsTest, SplitModeReplacesAToggleOfControlOnEitherSide)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRecordingHotkey(hotkey({mod(K::command), key(9)}));
    settings.setToggleRecordingHotkey(hotkey({mod(K::control), key(40)}));
    EXPECT_EQ(settings.toggleRecordingHotkey(), hotkey({mod(K::control), key(40)})) << "split mode is off";

    settings.setSplitRecordingHotkeys(true);
    EXPECT_EQ(settings.toggleRecordingHotkey(), settings.defaultToggleHotkey());

    settings.setToggleRecordingHotkey(Hotkey::leftControlOnly());
    EXPECT_EQ(settings.toggleRecordingHotkey(), Hotkey::leftControlOnly()) << "left Control alone is kept";

    // The repair also runs when the hold shortcut is assigned unchanged.
    settings.state().toggleRecordingHotkey.exchange(hotkey({mod(K::control), key(41)}));
    settings.setRecordingHotkey(settings.recordingHotkey());
    EXPECT_EQ(settings.toggleRecordingHotkey(), settings.defaultToggleHotkey());
}

TEST(RecordingShortcutSettingsTest, SwitchingSplitModeOffLeavesTheShortcuts)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setToggleRecordingHotkey(hotkey({mod(K::control), key(40)}));
    settings.setSplitRecordingHotkeys(false);
    EXPECT_EQ(settings.toggleRecordingHotkey(), hotkey({mod(K::control), key(40)}));
    EXPECT_TRUE(harness.writesTo(SettingsKey::splitRecordingShortcutsEnabled).empty());
    settings.setSplitRecordingHotkeys(true);
    EXPECT_EQ(harness.stored(SettingsKey::splitRecordingShortcutsEnabled), UserDefaults::Value(true));
}

TEST(RecordingShortcutSettingsTest, NestedCapturesKeepTheFlagUntilTheLastEnds)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    for (int i = 0; i < 3; ++i)
        settings.beginHotkeyCapture();
    EXPECT_EQ(settings.hotkeyCaptureDepth(), 3);
    settings.endHotkeyCapture();
    settings.endHotkeyCapture();
    EXPECT_TRUE(settings.isHotkeyCaptureActive());
    settings.endHotkeyCapture();
    EXPECT_FALSE(settings.isHotkeyCaptureActive());
    settings.endHotkeyCapture();
    EXPECT_EQ(settings.hotkeyCaptureDepth(), 0);
    EXPECT_FALSE(settings.isHotkeyCaptureActive());
}

TEST(RecordingShortcutSettingsTest, MouseShortcutIsStoredOutsideTheLoadOnly)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRecordingMouseShortcut(RecordingMouseShortcut {5});
    EXPECT_EQ(harness.stored(SettingsKey::recordingMouseShortcut),
        UserDefaults::Value(QByteArray(R"({"buttonNumber":5})")));
    settings.setRecordingMouseShortcut(std::nullopt);
    EXPECT_FALSE(harness.stored(SettingsKey::recordingMouseShortcut).has_value());
}

TEST(RecordingShortcutSettingsTest, LoadOfAnEmptyStoreSavesTheDefaults)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.recordingHotkey(), Hotkey::controlOnly());
    EXPECT_EQ(settings.toggleRecordingHotkey(), Hotkey::leftControlOnly());
    EXPECT_EQ(storedHoldShortcut(harness), Hotkey::controlOnly());
    EXPECT_FALSE(storedToggleShortcut(harness).has_value())
        << "the toggle default is not written by the load";
    EXPECT_EQ(
        harness.stored(SettingsKey::recordingShortcutBehavior), UserDefaults::Value(QStringLiteral("both")));
    EXPECT_FALSE(settings.recordingShortcutLoadError().has_value());
}

TEST(RecordingShortcutSettingsTest, LoadRepairsStoredShortcuts)
{
    SettingsHarness harness;
    const QByteArray repeated = R"({"parts":[{"type":"modifier","value":{"kind":"option","side":"left"}},)"
                                R"({"type":"modifier","value":{"kind":"option","side":"left"}},)"
                                R"({"type":"keyCode","value":12}]})";
    harness.seed(SettingsKey::toggleRecordingShortcut, repeated);
    harness.seed(SettingsKey::recordingShortcutBehavior, QStringLiteral("Both"));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.toggleRecordingHotkey(), hotkey({mod(K::option), key(12)}));
    EXPECT_EQ(settings.recordingShortcutBehavior(), RecordingShortcutBehavior::both);
    EXPECT_EQ(
        harness.stored(SettingsKey::recordingShortcutBehavior), UserDefaults::Value(QStringLiteral("Both")))
        << "an unknown behaviour is not rewritten";

    SettingsHarness keyAlone;
    const QByteArray plainKey = R"({"parts":[{"type":"keyCode","value":12}]})";
    keyAlone.seed(SettingsKey::toggleRecordingShortcut, plainKey);
    keyAlone.start();
    EXPECT_EQ(keyAlone.manager->toggleRecordingHotkey(), Hotkey::leftControlOnly());
    EXPECT_EQ(keyAlone.stored(SettingsKey::toggleRecordingShortcut), UserDefaults::Value(plainKey));
}

TEST(RecordingShortcutSettingsTest, StoreDistributionReplacesRetiredDefaultsOnLoad)
{
    const Hotkey retiredHold = hotkey({mod(K::option), key(49)});
    const Hotkey retiredToggle = hotkey({mod(K::option), mod(K::shift), key(49)});
    for (const auto distribution : {DistributionSource::appStore, DistributionSource::directDistribution}) {
        SCOPED_TRACE(enumToString(distribution).toStdString());
        SettingsHarness harness(distribution);
        harness.seed(SettingsKey::recordingShortcutPreferences,
            RecordingShortcutPreferences(retiredHold).toJsonData());
        harness.seed(SettingsKey::toggleRecordingShortcut, retiredToggle.toJsonData());
        SettingsManager &settings = harness.start();
        if (distribution == DistributionSource::appStore) {
            EXPECT_EQ(settings.recordingHotkey(), Hotkey::controlShiftD());
            EXPECT_EQ(settings.toggleRecordingHotkey(), Hotkey::controlShiftF());
            EXPECT_EQ(storedHoldShortcut(harness), Hotkey::controlShiftD());
            EXPECT_EQ(storedToggleShortcut(harness), Hotkey::controlShiftF());
        } else {
            EXPECT_EQ(settings.recordingHotkey(), retiredHold);
            EXPECT_EQ(settings.toggleRecordingHotkey(), retiredToggle);
        }
    }
}

} // namespace
