#include "Platform/linux/IniUserDefaults.h"

#include "Settings/LaunchAtLoginSettings.h"
#include "SettingsSampleValues.h"
#include "SettingsTestSupport.h"
#include "TestSupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

TEST(SettingsPublishTest, SubscribersSeeTheNewValueBeforeTheSettingHoldsIt)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    QSignalSpy willChange(&settings, &SettingsManager::objectWillChange);

    std::vector<std::pair<double, double>> deliveries; // (delivered, read from the setting)
    auto subscription = settings.hourlyRatePublisher().subscribe(
        [&](double delivered) { deliveries.emplace_back(delivered, settings.hourlyRate()); });
    ASSERT_EQ(deliveries.size(), 1u) << "the current value arrives at once";

    settings.setHourlyRate(120.0);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1], std::make_pair(120.0, 75.0));
    EXPECT_EQ(settings.hourlyRate(), 120.0);
    ASSERT_EQ(willChange.count(), 1);
    EXPECT_EQ(willChange.first().first().value<SettingId>(), SettingId::hourlyRate);

    subscription.reset();
    settings.setHourlyRate(130.0);
    EXPECT_EQ(deliveries.size(), 2u) << "an ended subscription receives nothing";
}

TEST(SettingsPublishTest, AnEqualValueIsAnnouncedButNotWritten)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    QSignalSpy willChange(&settings, &SettingsManager::objectWillChange);
    int deliveries = 0;
    auto subscription = settings.convertNumbersPublisher().subscribe([&](bool) { ++deliveries; });

    settings.setConvertNumbers(settings.convertNumbers());
    EXPECT_EQ(willChange.count(), 1);
    EXPECT_EQ(deliveries, 2);
    EXPECT_TRUE(harness.defaults->writes().empty());

    settings.setConvertNumbers(!settings.convertNumbers());
    ASSERT_EQ(harness.writesTo(SettingsKey::convertNumbers).size(), 1u);
}

TEST(SettingsPublishTest, StatisticsAreWrittenOnEveryAssignment)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setLlmLastCacheHit(false);
    settings.setLlmLastModelID(std::nullopt);
    EXPECT_EQ(harness.writesTo(SettingsKey::llmLastCacheHit).size(), 1u);
    EXPECT_EQ(harness.writesTo(SettingsKey::llmLastModelID).size(), 1u);
}

TEST(SettingsPublishTest, NestedReassignmentDeliversBothValuesInOrder)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    std::vector<Hotkey> delivered;
    auto subscription
        = settings.recordingHotkeyPublisher().subscribe([&](const Hotkey &h) { delivered.push_back(h); });
    delivered.clear();

    using K = HotkeyModifierKind;
    const Hotkey raw = hotkey({mod(K::option, HotkeyModifierSide::left), key(40)});
    settings.setRecordingHotkey(raw);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0], raw);
    EXPECT_EQ(delivered[1], hotkey({mod(K::option), key(40)}));
    EXPECT_EQ(settings.recordingHotkey(), delivered[1]);
}

// Every stored setting with the plain observer: a changed value is written once under
// its key(s); the same value again writes nothing.
template <SettingId Id>
void checkWrittenOnceWhenChanged(SettingsHarness &harness, SettingsManager &settings, int &checked)
{
    using Codec = typename SettingTraits<Id>::Codec;
    if constexpr (Codec::stored && Codec::when == WriteWhen::changed) {
        SCOPED_TRACE(SettingTraits<Id>::name);
        harness.defaults->clearWrites();
        const SettingType<Id> sample = samples::differentFrom(SettingType<Id>(settings.get<Id>()));
        settings.set<Id>(sample);
        for (const SettingsKey key : Codec::keys()) {
            const auto writes = harness.writesTo(key);
            ASSERT_EQ(writes.size(), 1u) << SettingsKeys::caseName(key);
            EXPECT_TRUE(writes.front().value.has_value());
        }
        harness.defaults->clearWrites();
        settings.set<Id>(sample);
        EXPECT_TRUE(harness.defaults->writes().empty());
        // Privacy mode would hold the consent and metrics settings checked later.
        if constexpr (Id == SettingId::privacyModeEnabled)
            settings.setPrivacyModeEnabled(false);
        ++checked;
    }
}

TEST(SettingsPublishTest, EveryStoredSettingWritesItsChangeOnceWithItsKind)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    int checked = 0;
#define MURMELO_CHECK_WRITE(name, Name, Type, initialValue, CodecArg)                                        \
    checkWrittenOnceWhenChanged<SettingId::name>(harness, settings, checked);
    MURMELO_SETTINGS(MURMELO_CHECK_WRITE)
#undef MURMELO_CHECK_WRITE
    // The seven tuning overrides write on every assignment and are checked with their group.
    EXPECT_GT(checked, 80);

    using Kind = UserDefaults::Kind;
    const std::vector<std::pair<SettingsKey, Kind>> kinds {
        {SettingsKey::soundEffectsEnabled, Kind::boolean},
        {SettingsKey::audioRouteChangeDebounceMs, Kind::integer},
        {SettingsKey::hourlyRate, Kind::real},
        {SettingsKey::transcriptOverwriteText, Kind::text},
        {SettingsKey::updateChannel, Kind::text},
        {SettingsKey::dictionaryTerms, Kind::textList},
        {SettingsKey::llmInstalledModelIDs, Kind::textList},
        {SettingsKey::onboardingRewriteUseCases, Kind::textList},
        {SettingsKey::analyticsConsentTimestamp, Kind::real},
        {SettingsKey::wordReplacements, Kind::data},
        {SettingsKey::llmPerModelOverrides, Kind::data},
        {SettingsKey::llmGlobalTemplateID, Kind::text},
        {SettingsKey::recordingOverlayOffsetY, Kind::real},
        {SettingsKey::installedModelVersion, Kind::integer},
    };
    for (const auto &[key, kind] : kinds) {
        const auto stored = harness.stored(key);
        ASSERT_TRUE(stored) << SettingsKeys::caseName(key);
        EXPECT_EQ(UserDefaults::kindOf(*stored), kind) << SettingsKeys::caseName(key);
    }
}

TEST(SettingsPublishTest, AbsentOptionalsLeaveNoKey)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setSelectedInputDeviceUID(QStringLiteral("usb-mic"));
    settings.setLlmTopPOverride(0.4);
    settings.setAnalyticsConsentTimestamp(QDateTime::currentDateTimeUtc());
    settings.setSelectedInputDeviceUID(std::nullopt);
    settings.setLlmTopPOverride(std::nullopt);
    settings.setAnalyticsConsentTimestamp(std::nullopt);
    EXPECT_FALSE(harness.stored(SettingsKey::selectedInputDeviceUID));
    EXPECT_FALSE(harness.stored(SettingsKey::llmTopPOverride));
    EXPECT_FALSE(harness.stored(SettingsKey::analyticsConsentTimestamp));
}

TEST(SettingsPublishTest, SomeSettingsAreNotWrittenWhileLoading)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.state().isLoadingSettings = true;
    settings.setAutomaticDictionaryLearningEnabled(true);
    settings.setDefaultRewriteBehavior(DefaultRewriteBehavior::cloudCleanup);
    settings.setRecordingMouseShortcut(RecordingMouseShortcut {3});
    EXPECT_TRUE(harness.defaults->writes().empty());
    settings.state().isLoadingSettings = false;
    settings.setAutomaticDictionaryLearningEnabled(false);
    EXPECT_EQ(harness.writesTo(SettingsKey::automaticDictionaryLearningEnabled).size(), 1u);
}

QCoro::Task<void> waitAndRecord(SettingsManager *settings, std::vector<int> *order, int id)
{
    co_await settings->waitUntilBootstrapped();
    order->push_back(id);
}

void processEventsUntil(const std::function<bool()> &done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

TEST(SettingsBootstrapTest, WaitersAreReleasedOnceInArrivalOrder)
{
    SettingsHarness harness;
    SettingsManager settings(harness.defaults, harness.environment);
    ASSERT_FALSE(settings.didFinishBootstrapping());

    std::vector<int> order;
    auto first = waitAndRecord(&settings, &order, 1);
    auto second = waitAndRecord(&settings, &order, 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.empty());

    settings.completeStartup();
    EXPECT_TRUE(settings.didFinishBootstrapping());
    EXPECT_TRUE(settings.analyticsReady());
    processEventsUntil([&] { return order.size() >= 2; });
    EXPECT_EQ(order, (std::vector<int> {1, 2}));

    // A second end of the bootstrap changes nothing and resumes nobody.
    ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
    QSignalSpy willChange(&settings, &SettingsManager::objectWillChange);
    settings.markBootstrapFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(willChange.count(), 0);
    EXPECT_EQ(order.size(), 2u);
}

TEST(SettingsBootstrapTest, AWaiterAfterTheLoadReturnsWithoutSuspending)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    std::vector<int> order;
    auto late = waitAndRecord(&settings, &order, 3);
    EXPECT_EQ(order, std::vector<int> {3}) << "resumed before any event was processed";
}

TEST(SettingsBootstrapTest, PreviousVersionAndOnboardingFlagAreReadBeforeTheLoadWrites)
{
    SettingsHarness harness;
    harness.seed(SettingsKey::lastLaunchedAppVersion, QStringLiteral("1.0.0"));
    harness.seed(SettingsKey::onboardingComplete, false);
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.previousAppVersionAtLaunch(), QStringLiteral("1.0.0"));
    EXPECT_EQ(
        harness.stored(SettingsKey::lastLaunchedAppVersion), UserDefaults::Value(QStringLiteral("9.9.9")));
    EXPECT_TRUE(settings.onboardingFlagPreviouslyStored());

    SettingsHarness fresh;
    EXPECT_FALSE(fresh.start().onboardingFlagPreviouslyStored());
}

// The round trip through a fresh process: a child writes every setting into a
// settings file; this process reads the file it has never opened.
constexpr char roundTripVariable[] = "MURMELO_SETTINGS_ROUNDTRIP_FILE";

TEST(SettingsRoundTripChild, WritesEverySetting)
{
    const QString path = qEnvironmentVariable(roundTripVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a child of EverySettingSurvivesAFreshProcess";
    auto defaults = std::make_shared<IniUserDefaults>(path);
    SettingsManager settings(defaults);
    samples::assignSamples(settings);
    ASSERT_TRUE(defaults->sync());
}

template <SettingId Id> void compareLoaded(SettingsManager &loaded, SettingsManager &expected, int &compared)
{
    if constexpr (samples::hasPlainStorage<Id>) {
        const char *name = SettingTraits<Id>::name;
        EXPECT_TRUE(loaded.get<Id>() == expected.get<Id>()) << name;
        // The post-processing switch always loads as off; the offered and active models can
        // only be the catalogue's, which the initial values already hold.
        if (Id != SettingId::llmPostProcessingEnabled && Id != SettingId::llmModels
            && Id != SettingId::activeLLMModelID) {
            EXPECT_FALSE(expected.get<Id>() == SettingType<Id>(SettingTraits<Id>::initial()))
                << name << " unchanged";
        }
        ++compared;
    }
}

TEST(SettingsRoundTripTest, EverySettingSurvivesAFreshProcessWithItsKind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roundtrip.ini"));
    QProcess child;
    QProcessEnvironment environment
        = TestEnvironment::childEnvironment(dir.filePath(QStringLiteral("child")));
    environment.insert(QLatin1String(roundTripVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=SettingsRoundTripChild.WritesEverySetting")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();

    SettingsHarness expectedHarness(
        DistributionSource::directDistribution, SettingsEnvironment::StartupLoad::immediate);
    SettingsManager &expected = expectedHarness.start();
    samples::assignSamples(expected);

    auto file = std::make_shared<IniUserDefaults>(path);
    SettingsManager loaded(file);
    int compared = 0;
#define MURMELO_COMPARE_LOADED(name, Name, Type, initialValue, CodecArg)                                     \
    compareLoaded<SettingId::name>(loaded, expected, compared);
    MURMELO_SETTINGS(MURMELO_COMPARE_LOADED)
#undef MURMELO_COMPARE_LOADED
    EXPECT_GT(compared, 95);
    EXPECT_EQ(loaded.recordingHotkey(), expected.recordingHotkey());
    EXPECT_EQ(loaded.toggleRecordingHotkey(), expected.toggleRecordingHotkey());
    EXPECT_NE(loaded.recordingHotkey(), Hotkey::controlOnly());

    // Every key holds the kind its typed write gave it.
    for (const SettingsKey key : SettingsKeys::allCases()) {
        const auto inMemory = expectedHarness.stored(key);
        const auto inFile = file->object(SettingsKeys::rawValue(key));
        ASSERT_EQ(inFile.has_value(), inMemory.has_value()) << SettingsKeys::caseName(key);
        if (inFile) {
            EXPECT_EQ(UserDefaults::kindOf(*inFile), UserDefaults::kindOf(*inMemory))
                << SettingsKeys::caseName(key);
        }
    }
}

} // namespace
