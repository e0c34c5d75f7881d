#include "SettingsTestSupport.h"

#include "Settings/OneTimeSettingsMigrations.h"

#include <gtest/gtest.h>

#include <limits>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;

TEST(SettingsLoadTest, AnEmptyStoreGetsTheDocumentedDefaultsWritten)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    const std::vector<std::pair<K, V>> written {
        {K::updateChannel, V(QStringLiteral("stable"))},
        {K::showDockIcon, V(false)},
        {K::showPersistentOverlay, V(true)},
        {K::voiceNoteRetentionLimit, V(qint64(-1))},
        {K::recordingOverlayOffsetX, V(0.0)},
        {K::recordingOverlayOffsetY, V(0.0)},
        {K::llmProcessingEnabled, V(false)},
        {K::recordingModeExplicitPreferenceSet, V(false)},
        {K::soundEffectsEnabled, V(true)},
        {K::systemAudioDuringRecordingBehavior, V(QStringLiteral("off"))},
        {K::llmCustomPrompt, V(SettingsDefaults::defaultCustomPrompt())},
        {K::rewriteBackendSelection, V(QStringLiteral("local_mlx"))},
        {K::rewriteModelIntentProvenance, V(QStringLiteral("explicit_local"))},
        {K::llmPromptPreset, V(QStringLiteral("cleanup"))},
        {K::onboardingTranscriptionPreference, V(QStringLiteral("speed"))},
        {K::recordingShortcutBehavior, V(QStringLiteral("both"))},
        {K::lastLaunchedAppVersion, V(QStringLiteral("9.9.9"))},
    };
    for (const auto &[key, value] : written)
        EXPECT_EQ(harness.stored(key), value) << SettingsKeys::caseName(key);
    for (const K key :
        {K::onboardingComplete, K::automaticUpdatesEnabled, K::hourlyRate, K::onboardingRewriteUseCases,
            K::whisperRuntimeForcedLanguageCode, K::analyticsConsentStatus, K::wordReplacements})
        EXPECT_FALSE(harness.stored(key).has_value()) << SettingsKeys::caseName(key);
    EXPECT_TRUE(harness.errors.empty());
    EXPECT_TRUE(settings.didFinishBootstrapping());
    EXPECT_FALSE(settings.isLoadingSettings());
}

TEST(SettingsLoadTest, FallbacksFollowTheDistribution)
{
    SettingsHarness direct;
    EXPECT_TRUE(direct.start().cloudProcessingConsentGranted());
    EXPECT_TRUE(direct.manager->anonymousMetricsEnabled());

    SettingsHarness store(DistributionSource::appStore);
    store.seed(K::llmWindowContextEnabled, true);
    store.seed(K::llmWindowContextAllowCloud, true);
    SettingsManager &settings = store.start();
    EXPECT_FALSE(settings.cloudProcessingConsentGranted());
    EXPECT_FALSE(settings.llmWindowContextEnabled());
    EXPECT_EQ(store.stored(K::llmWindowContextEnabled), V(false));
    EXPECT_EQ(store.stored(K::llmWindowContextAllowCloud), V(false));
    EXPECT_EQ(settings.recordingHotkey(), Hotkey::controlShiftD());
}

TEST(SettingsLoadTest, UnknownEnumerationTextsFallBackAsTheirRowSays)
{
    SettingsHarness harness;
    harness.seed(K::updateChannel, QStringLiteral("nightly"));
    harness.seed(K::systemAudioDuringRecordingBehavior, QStringLiteral("Mute"));
    harness.seed(K::analyticsConsentStatus, QStringLiteral("granted "));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.updateChannel(), UpdateChannel::stable);
    EXPECT_EQ(harness.stored(K::updateChannel), V(QStringLiteral("nightly"))) << "kept when present";
    EXPECT_EQ(settings.systemAudioDuringRecordingBehavior(), SystemAudioDuringRecordingBehavior::off);
    EXPECT_EQ(harness.stored(K::systemAudioDuringRecordingBehavior), V(QStringLiteral("off")));
    EXPECT_EQ(settings.analyticsConsentStatus(), AnalyticsConsentStatus::notDetermined);
}

TEST(SettingsLoadTest, EarlierIdentifiersLoadAsTheCurrentCaseAndAreRewritten)
{
    SettingsHarness harness;
    harness.seed(K::rewriteBackendSelection, QStringLiteral("  cloud_groq\n"));
    harness.seed(K::llmPromptPreset, QStringLiteral("casualEmail"));
    harness.seed(K::transcriptionBackendSelection, QStringLiteral("cloud_deepgram"));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.rewriteBackendSelection(), RewriteBackendSelection::cloud);
    EXPECT_EQ(harness.stored(K::rewriteBackendSelection), V(QStringLiteral("cloud_cerebras")));
    EXPECT_EQ(settings.rewriteModelIntentProvenance(), ModelIntentProvenance::explicitCloud);
    EXPECT_EQ(settings.llmPromptPreset(), LLMPromptPreset::email);
    EXPECT_EQ(harness.stored(K::llmPromptPreset), V(QStringLiteral("email")));
    EXPECT_EQ(settings.transcriptionBackendSelection(), TranscriptionBackendSelection::cloudDeepgramLive);
    EXPECT_EQ(harness.stored(K::transcriptionBackendSelection), V(QStringLiteral("cloud_deepgram_live")));

    SettingsHarness legacy;
    legacy.seed(K::rewriteBackendSelection, QStringLiteral("local_gguf"));
    legacy.seed(K::llmPromptPreset, QStringLiteral("chat"));
    legacy.start();
    EXPECT_EQ(legacy.stored(K::rewriteBackendSelection), V(QStringLiteral("local_mlx")));
    EXPECT_EQ(legacy.manager->llmPromptPreset(), LLMPromptPreset::cleanup);
}

TEST(SettingsLoadTest, RatesThatCannotBeUsedAreReplaced)
{
    SettingsHarness harness;
    harness.seed(K::hourlyRate, std::numeric_limits<double>::infinity());
    harness.seed(K::typingSpeedWPM, std::numeric_limits<double>::quiet_NaN());
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.hourlyRate(), 75.0);
    EXPECT_EQ(settings.typingSpeedWPM(), 80.0);
    EXPECT_EQ(harness.stored(K::hourlyRate), V(75.0));
}

TEST(SettingsLoadTest, OverlayOffsetIsSanitisedAndBothCoordinatesWritten)
{
    SettingsHarness harness;
    harness.seed(K::recordingOverlayOffsetX, std::numeric_limits<double>::infinity());
    harness.seed(K::recordingOverlayOffsetY, 40.0);
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(0, 0));
    EXPECT_EQ(harness.stored(K::recordingOverlayOffsetX), V(0.0));
    EXPECT_EQ(harness.stored(K::recordingOverlayOffsetY), V(0.0));

    SettingsHarness kept;
    kept.seed(K::recordingOverlayOffsetX, 5.0);
    kept.seed(K::recordingOverlayOffsetY, -7.5);
    kept.start();
    EXPECT_EQ(kept.manager->recordingOverlayOffset(), QSizeF(5.0, -7.5));
}

TEST(SettingsLoadTest, PromptAndUseCasesAreRepaired)
{
    SettingsHarness blank;
    blank.seed(K::llmCustomPrompt, QStringLiteral(" \n\t "));
    blank.start();
    EXPECT_EQ(blank.manager->llmCustomPrompt(), SettingsDefaults::defaultCustomPrompt());
    EXPECT_EQ(blank.stored(K::llmCustomPrompt), V(SettingsDefaults::defaultCustomPrompt()));

    SettingsHarness padded;
    padded.seed(K::llmCustomPrompt, QStringLiteral("  Keep it short.  "));
    padded.seed(K::onboardingRewriteUseCases,
        QStringList {QStringLiteral("chat"), QStringLiteral("poems"), QStringLiteral("chat"),
            QStringLiteral("email")});
    padded.start();
    EXPECT_EQ(padded.manager->llmCustomPrompt(), QStringLiteral("  Keep it short.  "));
    EXPECT_EQ(padded.manager->onboardingRewriteUseCases(),
        (OnboardingRewriteUseCases {OnboardingRewriteUseCase::chat, OnboardingRewriteUseCase::email}));
    EXPECT_EQ(padded.stored(K::onboardingRewriteUseCases),
        V(QStringList {QStringLiteral("chat"), QStringLiteral("email")}));
}

TEST(SettingsLoadTest, PostProcessingSwitchAlwaysLoadsOff)
{
    SettingsHarness harness;
    harness.seed(K::llmProcessingEnabled, true);
    harness.start();
    EXPECT_FALSE(harness.manager->llmPostProcessingEnabled());
    EXPECT_EQ(harness.stored(K::llmProcessingEnabled), V(false));
}

TEST(SettingsLoadTest, RuntimeLoadStateNeverSurvivesALoad)
{
    SettingsHarness harness;
    harness.start();
    SettingsManager &settings = *harness.manager;
    settings.setLlmModelLoadingModelID(QStringLiteral("m"));
    settings.setLlmModelLoadProgress(0.5);
    SettingsManager reloaded(harness.defaults, harness.environment);
    reloaded.completeStartup();
    EXPECT_FALSE(reloaded.llmModelLoadingModelID().has_value());
    EXPECT_EQ(reloaded.llmModelLoadProgress(), 0.0);
}

TEST(SettingsLoadTest, AStoredValueIsLoadedInItsOwnType)
{
    SettingsHarness harness;
    // Settings of a version that already moved the global overrides to per-model records.
    harness.defaults->seed(QLatin1String(MigrationManager::storageKey),
        QStringList {QLatin1String(OneTimeSettingsMigrations::perModelOverrides)});
    harness.seed(K::llmMaxTokensOverride, qint64(512));
    harness.seed(K::llmTemperatureOverride, 0.25);
    harness.seed(K::analyticsConsentTimestamp, 1767225600.5);
    harness.seed(K::whisperRuntimeInstalledModelIDs, QStringList {QStringLiteral("b"), QStringLiteral("a")});
    harness.seed(K::llmActiveModel, QStringLiteral("some/model"));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.llmMaxTokensOverride(), 512);
    EXPECT_EQ(settings.llmTemperatureOverride(), 0.25);
    EXPECT_EQ(settings.analyticsConsentTimestamp(), QDateTime::fromMSecsSinceEpoch(1767225600500, Qt::UTC));
    EXPECT_EQ(
        settings.whisperRuntimeInstalledModelIDs(), (StringSet {QStringLiteral("a"), QStringLiteral("b")}));
    // A model the catalogue does not offer gives way to the first offered model.
    EXPECT_EQ(settings.activeLLMModelID(), SettingsDefaults::defaultActiveLLMModelID());
}

} // namespace
