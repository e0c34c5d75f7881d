#include "SettingsSampleValues.h"
#include "SettingsTestSupport.h"

#include "Settings/DictionaryVocabulary.h"
#include "Settings/LocalLLMModelIDs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const QString defaultModel = QStringLiteral("mlx-community/Qwen3.5-2B-4bit");

TEST(AudioOutputSettingsTest, RouteChangeWaitIsClampedBeforeItIsStored)
{
    const std::vector<std::pair<qint64, qint64>> cases {{30, 50}, {5000, 2000}, {300, 300}, {-7, 50}};
    for (const auto &[assigned, expected] : cases) {
        SettingsHarness harness;
        SettingsManager &settings = harness.start();
        settings.setAudioRouteChangeDebounceMs(assigned);
        EXPECT_EQ(settings.audioRouteChangeDebounceMs(), expected) << assigned;
        EXPECT_EQ(harness.stored(K::audioRouteChangeDebounceMs), V(expected)) << assigned;
        EXPECT_EQ(harness.writesTo(K::audioRouteChangeDebounceMs).size(), 1u) << assigned;
    }
}

TEST(AudioOutputSettingsTest, StoredOutOfRangeValuesAreRepairedAtLoad)
{
    SettingsHarness harness;
    harness.seed(K::audioRouteChangeDebounceMs, qint64(10));
    harness.seed(K::hourlyRate, -3.0);
    harness.seed(K::typingSpeedWPM, inf);
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.audioRouteChangeDebounceMs(), 50);
    EXPECT_EQ(harness.stored(K::audioRouteChangeDebounceMs), V(qint64(50)));
    EXPECT_EQ(settings.hourlyRate(), 1.0);
    EXPECT_EQ(harness.stored(K::hourlyRate), V(1.0));
    EXPECT_EQ(settings.typingSpeedWPM(), 80.0);
    EXPECT_EQ(harness.stored(K::typingSpeedWPM), V(80.0));
}

TEST(AudioOutputSettingsTest, RatesAreAtLeastOneAndNotANumberTakesTheDefaultOnce)
{
    const std::vector<std::pair<double, double>> cases {{0.5, 1.0}, {1.0, 1.0}, {120.0, 120.0}, {nan, 75.0}};
    for (const auto &[assigned, expected] : cases) {
        SettingsHarness harness;
        SettingsManager &settings = harness.start();
        settings.setHourlyRate(assigned);
        EXPECT_EQ(settings.hourlyRate(), expected) << assigned;
        EXPECT_EQ(harness.stored(K::hourlyRate), V(expected)) << assigned;
        EXPECT_EQ(harness.writesTo(K::hourlyRate).size(), 1u) << assigned;
    }
}

TEST(AudioOutputSettingsTest, InputDeviceChangeSendsItsCategoryAfterTheLoad)
{
    SettingsHarness harness;
    std::vector<std::optional<QString>> asked;
    harness.environment.inputDeviceCategory = [&](const std::optional<QString> &id) {
        asked.push_back(id);
        return id ? QStringLiteral("usb") : QStringLiteral("builtin");
    };
    harness.seed(K::selectedInputDeviceUID, QStringLiteral("mic-1"));
    SettingsManager &settings = harness.start();
    EXPECT_TRUE(harness.telemetry->events.empty()) << "the load sends nothing";

    settings.setSelectedInputDeviceUID(std::nullopt);
    EXPECT_FALSE(harness.stored(K::selectedInputDeviceUID).has_value());
    ASSERT_EQ(harness.telemetry->events.size(), 1u);
    EXPECT_EQ(harness.telemetry->events[0].name, QStringLiteral("audio_input_changed"));
    EXPECT_EQ(harness.telemetry->events[0].properties.value(QStringLiteral("device_type")),
        AnalyticsValue(QStringLiteral("builtin")));
    EXPECT_EQ(harness.telemetry->events[0].properties.value(QStringLiteral("is_system_default")),
        AnalyticsValue(true));

    settings.setSelectedInputDeviceUID(std::nullopt);
    EXPECT_EQ(harness.telemetry->events.size(), 1u) << "an unchanged device sends nothing";
}

TEST(AudioOutputSettingsTest, FirstWordReplacementOffersTheMetric)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    const WordReplacementRule first {QStringLiteral("a"), QStringLiteral("b"), false};
    const WordReplacementRule second {QStringLiteral("c"), QStringLiteral("d"), true};
    settings.setWordReplacements({first});
    settings.setWordReplacements({first, second});
    settings.setWordReplacements({first, second});
    settings.setWordReplacements({});
    settings.setWordReplacements({second});
    int offered = 0;
    for (const auto &[name, bucket] : harness.telemetry->metrics)
        offered += name == QStringLiteral("word_replacement_active");
    EXPECT_EQ(offered, 2);
}

TEST(AudioOutputSettingsTest, EffectiveOverwriteTextIgnoresBlanksButKeepsSpaces)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.effectiveTranscriptOverwriteText(), std::nullopt);
    settings.setTranscriptOverwriteText(QStringLiteral(" \t\n"));
    EXPECT_EQ(settings.effectiveTranscriptOverwriteText(), std::nullopt);
    settings.setTranscriptOverwriteText(QStringLiteral(" word "));
    EXPECT_EQ(settings.effectiveTranscriptOverwriteText(), QStringLiteral(" word "));
}

TEST(InterfaceSettingsTest, LanguageCodesTakeTheirNormalForm)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setOnboardingPrimaryLanguageCode(QStringLiteral("  FR \n"));
    EXPECT_EQ(settings.onboardingPrimaryLanguageCode(), QStringLiteral("fr"));
    EXPECT_EQ(harness.stored(K::onboardingPrimaryLanguageCode), V(QStringLiteral("fr")));

    settings.setOnboardingSecondaryLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(harness.stored(K::onboardingSecondaryLanguageCode), V(QStringLiteral("de")));
    settings.setOnboardingSecondaryLanguageCode(QStringLiteral("FR"));
    EXPECT_EQ(settings.onboardingSecondaryLanguageCode(), std::nullopt);
    EXPECT_FALSE(harness.stored(K::onboardingSecondaryLanguageCode).has_value());

    settings.setOnboardingPrimaryLanguageCode(QStringLiteral("   "));
    EXPECT_EQ(settings.onboardingPrimaryLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(harness.stored(K::onboardingPrimaryLanguageCode), V(QStringLiteral("en")));
}

TEST(InterfaceSettingsTest, TheLoadDropsASecondaryLanguageEqualToThePrimary)
{
    SettingsHarness harness;
    harness.seed(K::onboardingPrimaryLanguageCode, QStringLiteral(" DE"));
    harness.seed(K::onboardingSecondaryLanguageCode, QStringLiteral("de\n"));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.onboardingPrimaryLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(harness.stored(K::onboardingPrimaryLanguageCode), V(QStringLiteral("de")));
    EXPECT_EQ(settings.onboardingSecondaryLanguageCode(), std::nullopt);
    EXPECT_FALSE(harness.stored(K::onboardingSecondaryLanguageCode).has_value());
}

TEST(InterfaceSettingsTest, UseCasesAreUniqueInOrder)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    using U = OnboardingRewriteUseCase;
    settings.setOnboardingRewriteUseCases({U::email, U::chat, U::email});
    EXPECT_EQ(settings.onboardingRewriteUseCases(), (OnboardingRewriteUseCases {U::email, U::chat}));
    EXPECT_EQ(harness.stored(K::onboardingRewriteUseCases), V(QStringList {"email", "chat"}));
    harness.defaults->clearWrites();
    settings.setOnboardingRewriteUseCases({U::email, U::chat});
    EXPECT_TRUE(harness.writesTo(K::onboardingRewriteUseCases).empty());
}

TEST(InterfaceSettingsTest, RewriteSuppressionDuringOnboardingAdvancesTheGeneration)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRewriteAuthorizationGeneration(std::numeric_limits<quint64>::max());
    settings.setOnboardingRewriteSuppressed(true);
    EXPECT_EQ(settings.rewriteAuthorizationGeneration(), 0u) << "wraps around";
    settings.setOnboardingRewriteSuppressed(true);
    settings.setOnboardingRewriteSuppressed(false);
    EXPECT_EQ(settings.rewriteAuthorizationGeneration(), 0u);
    settings.setOnboardingComplete(true);
    settings.setOnboardingRewriteSuppressed(true);
    EXPECT_EQ(settings.rewriteAuthorizationGeneration(), 0u);
}

TEST(InterfaceSettingsTest, OnboardingCompletionEvaluatesTheBaselineOutsideTheLoad)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    std::vector<std::pair<QString, bool>> evaluations;
    settings.state().evaluateSettingsBaseline
        = [&](const QString &reason, bool stored) { evaluations.emplace_back(reason, stored); };
    EXPECT_FALSE(settings.onboardingFlagPreviouslyStored());
    settings.setOnboardingComplete(true);
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(evaluations[0], std::make_pair(QStringLiteral("onboarding_complete"), false));
    EXPECT_TRUE(settings.onboardingFlagPreviouslyStored());
}

TEST(InterfaceSettingsTest, DockIconAppliesThePolicyEveryTimeAndCountsChanges)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    int applied = 0;
    settings.state().applyDockIconVisibility = [&] { ++applied; };
    settings.setShowDockIcon(false);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(harness.writesTo(K::showDockIcon).empty());
    settings.setShowDockIcon(true);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(harness.stored(K::showDockIcon), V(true));
    EXPECT_EQ(harness.telemetry->metrics.back(),
        std::make_pair(QStringLiteral("dock_icon_toggled"), QStringLiteral("enabled")));
    ASSERT_FALSE(harness.telemetry->events.empty());
    EXPECT_EQ(harness.telemetry->events.back().name, QStringLiteral("dock_icon_visibility_toggled"));
}

TEST(InterfaceSettingsTest, OverlayOffsetStaysFinite)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRecordingOverlayOffset(QSizeF(5, nan));
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(0, 0));
    EXPECT_EQ(harness.stored(K::recordingOverlayOffsetX), V(0.0));
    EXPECT_EQ(harness.stored(K::recordingOverlayOffsetY), V(0.0));
    settings.setRecordingOverlayOffset(QSizeF(12.5, -40));
    EXPECT_EQ(harness.stored(K::recordingOverlayOffsetX), V(12.5));
    EXPECT_EQ(harness.stored(K::recordingOverlayOffsetY), V(-40.0));
}

TEST(WhisperRuntimeSettingsTest, ARetiredModelIsReplacedAndReportedOnce)
{
    SettingsHarness harness;
    harness.environment.whisperModelKnown
        = [](const QString &id) { return id == SettingsDefaults::defaultWhisperModelID(); };
    harness.environment.installedWhisperModelIDs = [] { return StringSet {QStringLiteral("tiny")}; };
    harness.seed(K::whisperRuntimeActiveModelID, QStringLiteral("retired_model"));
    harness.seed(K::whisperRuntimeForcedLanguageCode, QStringLiteral("De\n"));
    harness.seed(K::whisperRuntimeInstalledModelIDs, QStringList {"tiny", "gone"});
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.whisperRuntimeActiveModelID(), SettingsDefaults::defaultWhisperModelID());
    EXPECT_EQ(harness.stored(K::whisperRuntimeActiveModelID), V(SettingsDefaults::defaultWhisperModelID()));
    ASSERT_EQ(harness.errorCodes(),
        std::vector<QString> {QStringLiteral("legacy_whisperruntime_model_id_detected")});
    EXPECT_EQ(settings.whisperRuntimeForcedLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(harness.stored(K::whisperRuntimeForcedLanguageCode), V(QStringLiteral("de")));
    EXPECT_EQ(settings.whisperRuntimeInstalledModelIDs(), StringSet {QStringLiteral("tiny")});
    EXPECT_EQ(harness.stored(K::whisperRuntimeInstalledModelIDs), V(QStringList {"tiny"}));

    settings.setWhisperRuntimeForcedLanguageCode(QStringLiteral("  "));
    EXPECT_FALSE(harness.stored(K::whisperRuntimeForcedLanguageCode).has_value());
    settings.setWhisperRuntimeInstalledModelIDs({QStringLiteral(" a "), QStringLiteral("  ")});
    EXPECT_EQ(harness.stored(K::whisperRuntimeInstalledModelIDs), V(QStringList {"a"}));
}

TEST(LocalRewriteModelSettingsTest, OverridesAreClampedAndAlwaysWritten)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setLlmMaxTokensOverride(9000);
    EXPECT_EQ(harness.stored(K::llmMaxTokensOverride), V(qint64(4096)));
    settings.setLlmTopPOverride(0.0);
    EXPECT_EQ(harness.stored(K::llmTopPOverride), V(0.01));
    settings.setLlmTemperatureOverride(nan);
    EXPECT_EQ(settings.llmTemperatureOverride(), 0.0);
    settings.setLlmRepetitionPenaltyOverride(-inf);
    EXPECT_EQ(settings.llmRepetitionPenaltyOverride(), 1.0);
    settings.setLlmKVBits(6);
    EXPECT_EQ(settings.llmKVBits(), std::nullopt);
    EXPECT_FALSE(harness.stored(K::llmKVBits).has_value());
    settings.setLlmKVBits(8);
    harness.defaults->clearWrites();
    settings.setLlmKVBits(8);
    EXPECT_EQ(harness.writesTo(K::llmKVBits).size(), 1u);
}

TEST(LocalRewriteModelSettingsTest, ModelIdsHaveOneCanonicalForm)
{
    EXPECT_EQ(
        LocalLLMModelIDs::canonical(QStringLiteral("  MLX-COMMUNITY/GEMMA-3N-E4B-IT-4BIT \n")), defaultModel);
    EXPECT_EQ(LocalLLMModelIDs::canonical(QStringLiteral(" Other/Model ")), QStringLiteral("Other/Model"));
    EXPECT_EQ(LocalLLMModelIDs::canonical(QStringLiteral("  ")), QString());
    EXPECT_EQ(LocalLLMModelIDs::canonical(defaultModel.toLower()), defaultModel.toLower());
    EXPECT_EQ(LocalLLMModelIDs::equivalent(defaultModel).size(), 9);
    EXPECT_EQ(LocalLLMModelIDs::equivalent(QStringLiteral("x/y")), QStringList {"x/y"});
    EXPECT_EQ(LocalLLMModelIDs::sanitizedModels(
                  QStringList {" X/a ", "X/A", "", "lmstudio-community/qwen3-4b-mlx-4bit"}),
        (QStringList {"X/a", defaultModel}));
    EXPECT_EQ(LocalLLMModelIDs::sanitizedModels(QStringList {" "}), QStringList {defaultModel});
    EXPECT_EQ(LocalLLMModelIDs::sanitizedInstalled(
                  QStringList {"b/m", "mlx-community/gemma-4-e2b-it-4bit", "A/m", "a/m"}),
        (QStringList {"A/m", "b/m"}));
}

TEST(LocalRewriteModelSettingsTest, TheLoadReconcilesModelChoicesWithTheCatalogue)
{
    SettingsHarness harness;
    harness.seed(K::llmModels, QStringList {"other/model", "mlx-community/Qwen3.5-4B-4bit"});
    harness.seed(K::llmActiveModel, QStringLiteral("other/model"));
    harness.seed(K::llmInstalledModelIDs, QStringList {defaultModel, defaultModel.toUpper(), "other/model"});
    harness.seed(K::llmLastModelID, QStringLiteral("other/model"));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.llmModels(), QStringList {defaultModel});
    EXPECT_EQ(harness.stored(K::llmModels), V(QStringList {defaultModel}));
    EXPECT_EQ(settings.activeLLMModelID(), defaultModel);
    EXPECT_EQ(settings.installedLLMModelIDs(), StringSet {defaultModel});
    EXPECT_EQ(harness.stored(K::llmInstalledModelIDs), V(QStringList {defaultModel}));
    EXPECT_EQ(settings.llmLastModelID(), std::nullopt);
    EXPECT_FALSE(harness.stored(K::llmLastModelID).has_value());
}

TEST(LocalRewriteModelSettingsTest, RegisteringARetiredIdOffersTheCurrentModelOnce)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setLlmModels({QStringLiteral("x/y")});
    settings.setActiveLLMModelID(QString());
    settings.registerLocalLLMModel(QStringLiteral("lmstudio-community/qwen3-1.7b-mlx-4bit"));
    EXPECT_EQ(settings.llmModels(), (QStringList {"x/y", defaultModel}));
    EXPECT_EQ(settings.activeLLMModelID(), defaultModel);
    settings.registerLocalLLMModel(QStringLiteral("lmstudio-community/qwen3-1.7b-mlx-4bit"));
    EXPECT_EQ(settings.llmModels().size(), 2);
}

TEST(RetiredSettingsKeysTest, PresentKeysAreReportedOnceAndRemoved)
{
    SettingsHarness harness;
    harness.defaults->seed(QStringLiteral("Murmelo_Hold_Hotkey"), QString());
    harness.defaults->seed(QStringLiteral("Murmelo_Was_CTA_Shown"), true);
    harness.start();
    ASSERT_EQ(
        harness.errorCodes(), std::vector<QString> {QStringLiteral("retired_legacy_settings_detected")});
    EXPECT_EQ(harness.errors[0].error.extraProperties.value(QStringLiteral("legacy_key_count")),
        AnalyticsValue(qint64(2)));
    EXPECT_FALSE(harness.defaults->object(QStringLiteral("Murmelo_Hold_Hotkey")).has_value());
    harness.errors.clear();
    harness.start();
    EXPECT_TRUE(harness.errors.empty());
}

} // namespace

namespace {

TEST(DictionarySettingsTest, LinesBeyondTheLimitAreStoredAndCounted)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    QStringList lines;
    for (int i = 0; i < 1200; ++i)
        lines.append(QStringLiteral(" term%1! ").arg(i));
    settings.setDictionaryEnabled(true);
    settings.setDictionaryTerms(lines);
    const auto stored = harness.stored(K::dictionaryTerms);
    ASSERT_TRUE(stored.has_value());
    const QStringList storedLines = std::get<QStringList>(*stored);
    ASSERT_EQ(storedLines.size(), 1200);
    EXPECT_EQ(storedLines.last(), QStringLiteral("term1199"));
    EXPECT_EQ(settings.dictionaryTerms(), storedLines);
    EXPECT_EQ(settings.activeDictionaryVocabularyEntries().size(), 1000);
    EXPECT_EQ(settings.activeDictionaryVocabularyTerms().size(), 1000);
    EXPECT_EQ(settings.dictionaryEntriesBeyondLimit(), 200);

    // The derived lists follow every change of the switch and the lines.
    settings.setDictionaryEnabled(false);
    EXPECT_TRUE(settings.activeDictionaryVocabularyTerms().isEmpty());
    EXPECT_EQ(settings.dictionaryVocabularyEntries().size(), 1000);
    settings.setDictionaryEnabled(true);
    settings.setDictionaryTerms({QStringLiteral("Alpha: beta"), QStringLiteral("Beta: gamma")});
    EXPECT_EQ(settings.activeDictionaryVocabularyTerms(), (QStringList {"Alpha", "beta", "gamma"}));
}

TEST(DictionarySettingsTest, TheLoadCanonicalisesAndTheSwitchFollowsTheList)
{
    struct Case {
        std::optional<QStringList> lines;
        std::optional<bool> enabled;
        bool expectedEnabled;
    };
    const std::vector<Case> cases {
        {std::nullopt, std::nullopt, false},
        {QStringList {"Kubernetes: cube, , Cube"}, std::nullopt, true},
        {QStringList {}, true, false},
        {QStringList {"Alpha"}, false, false},
    };
    for (const Case &c : cases) {
        SettingsHarness harness;
        if (c.lines)
            harness.seed(K::dictionaryTerms, *c.lines);
        if (c.enabled)
            harness.seed(K::dictionaryEnabled, *c.enabled);
        SettingsManager &settings = harness.start();
        EXPECT_EQ(settings.dictionaryEnabled(), c.expectedEnabled);
        EXPECT_EQ(harness.stored(K::dictionaryEnabled), V(c.expectedEnabled));
        EXPECT_EQ(harness.stored(K::dictionaryTerms), V(settings.dictionaryTerms()));
    }
    SettingsHarness harness;
    harness.seed(K::dictionaryTerms, QStringList {"Kubernetes: cube, , Cube, kubernetes"});
    EXPECT_EQ(harness.start().dictionaryTerms(), QStringList {"Kubernetes: cube"});
}

TEST(DictionarySettingsTest, CanonicalFormIsAFixedPointOnRandomLines)
{
    const QString alphabet = QStringLiteral("abcAB éÉ:,.!?…  \tkx");
    std::mt19937 random(19);
    for (int round = 0; round < 200; ++round) {
        QStringList lines;
        for (int l = 0; l < 8; ++l) {
            QString line;
            const int length = int(random() % 16);
            for (int i = 0; i < length; ++i)
                line.append(alphabet.at(qsizetype(random() % alphabet.size())));
            lines.append(line);
        }
        const QStringList once = DictionaryVocabulary::normalizedDictionaryTerms(lines);
        EXPECT_EQ(DictionaryVocabulary::normalizedDictionaryTerms(once), once)
            << lines.join(QLatin1Char('|'));
    }
}

} // namespace

namespace {

TEST(RewriteSelectionSettingsTest, GenerationsAdvanceOnExactlyTheListedTransitions)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setLlmPostProcessingEnabled(true);
    EXPECT_EQ(settings.rewriteAuthorizationGeneration(), 0u);
    settings.setLlmPostProcessingEnabled(false);
    EXPECT_EQ(settings.rewriteAuthorizationGeneration(), 1u);
    settings.setLlmPostProcessingEnabled(false);
    EXPECT_EQ(settings.rewriteAuthorizationGeneration(), 1u);

    settings.setDefaultRewriteBehavior(DefaultRewriteBehavior::transcriptionOnly);
    EXPECT_EQ(settings.rewriteIntentGeneration(), 0u) << "unchanged";
    settings.setLlmAppRules(samples::differentFrom(LLMPostProcessingRules()));
    EXPECT_EQ(settings.rewriteIntentGeneration(), 1u);
}

TEST(RewriteSelectionSettingsTest, AnExplicitBackendChoiceRecordsItsProvenance)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setRewriteBackendSelection(samples::differentFrom(settings.rewriteBackendSelection()));
    EXPECT_EQ(settings.rewriteModelIntentProvenance(),
        isCloud(settings.rewriteBackendSelection()) ? ModelIntentProvenance::explicitCloud
                                                    : ModelIntentProvenance::explicitLocal);
    EXPECT_EQ(harness.stored(K::rewriteModelIntentProvenance),
        V(enumToString(settings.rewriteModelIntentProvenance())));
}

TEST(RewriteSelectionSettingsTest, TheActiveModelIsResolvedFromTheOfferedAndInstalledLists)
{
    struct Case {
        std::optional<QString> stored;
        QString expected;
    };
    const std::vector<Case> cases {
        {std::nullopt, defaultModel},
        {QStringLiteral(" mlx-community/qwen3.5-2b-4bit "), defaultModel.toLower()},
        {QStringLiteral("mlx-community/gemma-3n-e2b-it-bf16"), defaultModel},
        {QStringLiteral("gone/model"), defaultModel},
    };
    for (const Case &c : cases) {
        SettingsHarness harness;
        if (c.stored)
            harness.seed(K::llmActiveModel, *c.stored);
        harness.seed(K::llmInstalledModelIDs, QStringList {defaultModel});
        harness.manager = std::make_unique<SettingsManager>(harness.defaults, harness.environment);
        harness.manager->completeStartup();
        EXPECT_EQ(harness.manager->activeLLMModelID(), c.expected) << c.stored.value_or("none");
        EXPECT_EQ(harness.stored(K::llmActiveModel), V(c.expected)) << c.stored.value_or("none");
    }
}

} // namespace
