#include "SettingsTestSupport.h"

#include "Platform/linux/IniUserDefaults.h"
#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/OneTimeSettingsMigrations.h"
#include "Settings/SystemLLMTemplateCatalog.h"
#include "TestSupport/ChildTest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;

constexpr char upgradeVariable[] = "MURMELO_SETTINGS_UPGRADE_FILE";
const QString defaultModel = QStringLiteral("mlx-community/Qwen3.5-2B-4bit");
const QString retiredModel = QStringLiteral("mlx-community/gemma-3n-e4b-it-4bit");
const QUuid ruleID(QStringLiteral("{22222222-3333-4444-8555-666666666666}"));

QString data(const QByteArray &bytes)
{
    return QStringLiteral("data:") + QString::fromLatin1(bytes.toBase64());
}

// A settings file as a 1.4.1 release left it: retired keys, retired model ids, global
// overrides, a legacy prompt, the single rewrite switch and rules without behaviours.
QString olderSettingsFile()
{
    const QByteArray rules = QJsonDocument(
        QJsonArray {QJsonObject {{"id", ruleID.toString(QUuid::WithoutBraces).toUpper()},
            {"displayName", "Mail"}, {"matchText", "org.example.mail"}, {"matchType", "bundleIDExact"},
            {"rewriteBehavior", "inheritDefault"}, {"template", "cleanup"}, {"autoSendAfterPaste", false}}})
                                 .toJson(QJsonDocument::Compact);
    const QByteArray overrides = R"({"mlx-community/gemma-3n-e2b-it-bf16":{"topP":0.5},"  ":{"minP":0.1}})";
    const QStringList lines {
        QStringLiteral("[General]"),
        QStringLiteral("Murmelo_Hold_Hotkey=text:ctrl"),
        QStringLiteral("Murmelo_Was_CTA_Shown=bool:true"),
        QStringLiteral("Murmelo_Last_Launched_App_Version=text:1.4.1"),
        QStringLiteral("Murmelo_Onboarding_Complete=bool:true"),
        QStringLiteral("Murmelo_Onboarding_Primary_Language_Code=text:  EN "),
        QStringLiteral("Murmelo_Onboarding_Secondary_Language_Code=text:en"),
        QStringLiteral("Murmelo_WhisperRuntime_Active_Model_ID=text:openai_whisper-retired"),
        QStringLiteral("Murmelo_Dictionary_Terms=list:[\"Kubernetes: cube\",\"kubernetes\",\"ab\"]"),
        QStringLiteral("Murmelo_LLM_Models=list:[\"%1\",\"%2\"]").arg(retiredModel, defaultModel.toUpper()),
        QStringLiteral("Murmelo_LLM_Active_Model=text:%1").arg(retiredModel),
        QStringLiteral("Murmelo_LLM_Installed_Models=list:[\"%1\",\"%2\"]").arg(defaultModel, retiredModel),
        QStringLiteral("Murmelo_LLM_Per_Model_Overrides=") + data(overrides),
        QStringLiteral("Murmelo_LLM_Temperature_Override=double:0.7"),
        QStringLiteral("Murmelo_LLM_Prompt_Preset=text:custom"),
        QStringLiteral(
            "Murmelo_LLM_Custom_Prompt=text:Rewrite the <transcript> text. Output only the rewritten text."),
        QStringLiteral("Murmelo_LLM_Processing_Enabled=bool:true"),
        QStringLiteral("Murmelo_Rewrite_Backend_Selection=text: cloud_groq "),
        QStringLiteral("Murmelo_LLM_App_Rules=") + data(rules),
        QStringLiteral("Murmelo_Split_Recording_Shortcuts_Enabled=bool:true"),
    };
    // Values are quoted as QSettings writes them: a bare comma would split a value into a list.
    QStringList quoted {lines.first()};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype equals = lines[i].indexOf(QLatin1Char('='));
        QString value = lines[i].mid(equals + 1);
        value.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("\""), QLatin1String("\\\""));
        quoted.append(lines[i].left(equals + 1) + QLatin1Char('"') + value + QLatin1Char('"'));
    }
    return quoted.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

TEST(SettingsUpgradeChild, LoadsTheOlderFile)
{
    const QString path = qEnvironmentVariable(upgradeVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a child of AnOlderFileComesUpRepairedInAFreshProcess";
    auto defaults = std::make_shared<IniUserDefaults>(path);
    SettingsEnvironment environment;
    environment.applicationVersion = QStringLiteral("2.0.0");
    environment.errorSink = [](const TrackedError &, const char *) {};
    environment.whisperModelKnown
        = [](const QString &id) { return id == SettingsDefaults::defaultWhisperModelID(); };
    SettingsManager settings(defaults, environment);
    ASSERT_TRUE(settings.didFinishBootstrapping());
    ASSERT_TRUE(defaults->sync());
}

TEST(SettingsUpgradeTest, AnOlderFileComesUpRepairedInAFreshProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("older.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(olderSettingsFile().toUtf8());
    file.close();

    const ChildTestResult child = runChildTest(QStringLiteral("SettingsUpgradeChild.LoadsTheOlderFile"),
        dir.filePath(QStringLiteral("child")), {{QLatin1String(upgradeVariable), path}});
    ASSERT_TRUE(child.passed()) << child.output.toStdString();

    IniUserDefaults written(path);
    const auto stored = [&](K key) { return written.object(SettingsKeys::rawValue(key)); };
    EXPECT_FALSE(written.object(QStringLiteral("Murmelo_Hold_Hotkey")).has_value());
    EXPECT_FALSE(written.object(QStringLiteral("Murmelo_Was_CTA_Shown")).has_value());

    // One-time migrations, all recorded; the launched version is this one.
    const auto applied = written.object(QLatin1String(MigrationManager::storageKey));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(QSet<QString>(std::get<QStringList>(*applied).begin(), std::get<QStringList>(*applied).end()),
        (QSet<QString> {QLatin1String(OneTimeSettingsMigrations::staleLocalModelAliasCleanup),
            QLatin1String(OneTimeSettingsMigrations::perModelOverrides),
            QLatin1String(OneTimeSettingsMigrations::promptResetForInlineFix)}));
    EXPECT_EQ(stored(K::lastLaunchedAppVersion), V(QStringLiteral("2.0.0")));

    // Local models in canonical form; the global override moved to the active model.
    EXPECT_EQ(stored(K::llmModels), V(QStringList {defaultModel}));
    EXPECT_EQ(stored(K::llmActiveModel), V(defaultModel));
    EXPECT_EQ(stored(K::llmInstalledModelIDs), V(QStringList {defaultModel}));
    EXPECT_FALSE(stored(K::llmTemperatureOverride).has_value());
    const auto overrides = stored(K::llmPerModelOverrides);
    ASSERT_TRUE(overrides.has_value());
    const auto decoded = decodeLLMPerModelOverrides(std::get<QByteArray>(*overrides));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->keys(), QStringList {defaultModel});
    EXPECT_EQ(decoded->value(defaultModel).temperature, 0.7);

    // The legacy prompt of an affected version is reset.
    EXPECT_EQ(stored(K::llmPromptPreset), V(QStringLiteral("cleanup")));
    EXPECT_EQ(
        stored(K::llmCustomPrompt), V(SystemLLMTemplateCatalog::prompt(SystemLLMTemplateKind::cleanup)));

    // The rewrite migration: the switch was on with the cloud backend.
    EXPECT_EQ(stored(K::rewriteBackendSelection), V(QStringLiteral("cloud_cerebras")));
    EXPECT_EQ(stored(K::defaultRewriteBehavior), V(QStringLiteral("cloudCleanup")));
    EXPECT_EQ(stored(K::rewriteBehaviorMigrationVersion), V(qint64(1)));
    EXPECT_EQ(stored(K::llmProcessingEnabled), V(false));
    const auto rules = stored(K::llmAppRules);
    ASSERT_TRUE(rules.has_value());
    const auto ruleArray = QJsonDocument::fromJson(std::get<QByteArray>(*rules)).array();
    ASSERT_EQ(ruleArray.size(), 1);
    EXPECT_EQ(ruleArray[0].toObject().value(QStringLiteral("rewriteBehavior")).toString(),
        QStringLiteral("cloudCleanup"));

    // Dictionary, languages, Whisper model.
    EXPECT_EQ(stored(K::dictionaryTerms), V(QStringList {"Kubernetes: cube"}));
    EXPECT_EQ(stored(K::dictionaryEnabled), V(true));
    EXPECT_EQ(stored(K::onboardingPrimaryLanguageCode), V(QStringLiteral("en")));
    EXPECT_FALSE(stored(K::onboardingSecondaryLanguageCode).has_value());
    EXPECT_EQ(stored(K::whisperRuntimeActiveModelID), V(SettingsDefaults::defaultWhisperModelID()));

    // The baseline: settings from before it get their shortcuts back, with the notice.
    EXPECT_EQ(written.object(QLatin1String(MigrationManager::baselineKey)),
        V(SettingsDefaults::settingsBaselineVersion()));
    EXPECT_EQ(stored(K::lastEvaluatedBaselineVersion), V(SettingsDefaults::settingsBaselineVersion()));
    EXPECT_EQ(stored(K::settingsBaselineBannerSeen), V(false));

    // A second fresh start changes nothing more.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(runChildTest(QStringLiteral("SettingsUpgradeChild.LoadsTheOlderFile"),
        dir.filePath(QStringLiteral("child2")),
        {{QLatin1String(upgradeVariable),
            path}}).passed());
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before);
}

TEST(OneTimeSettingsMigrationsTest, VersionsCompareAsNumberLists)
{
    using M = OneTimeSettingsMigrations;
    EXPECT_EQ(M::compareVersions(QStringLiteral("1.4"), QStringLiteral("1.4.0")), 0);
    EXPECT_GT(M::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    EXPECT_LT(M::compareVersions(QStringLiteral("1.4.2-beta"), QStringLiteral("1.4.2")), 0);
    EXPECT_EQ(M::compareVersions(QStringLiteral("1..4"), QStringLiteral("1.4")), 0);
    for (const char *affected : {"1.4", "1.4.0", "1.4.1", "1.4.1.7"})
        EXPECT_TRUE(M::isInlineFixAffectedVersion(QString::fromLatin1(affected))) << affected;
    for (const char *unaffected : {"1.4.2", "1.3.9", ""})
        EXPECT_FALSE(M::isInlineFixAffectedVersion(QString::fromLatin1(unaffected))) << unaffected;
    EXPECT_TRUE(M::looksLikeLegacyPrompt(QStringLiteral("REWRITE THE <TRANSCRIPT> TEXT")));
    EXPECT_FALSE(M::looksLikeLegacyPrompt(QStringLiteral("Output only the rewritten text.")));
}

TEST(SettingsBaselineTest, AFreshInstallAdoptsTheBaselineAndAnUpgradeResetsShortcutsOnce)
{
    SettingsHarness fresh;
    SettingsManager &settings = fresh.start();
    settings.setRecordingHotkey(hotkey({mod(HotkeyModifierKind::option), key(40)}));
    settings.setOnboardingComplete(true);
    EXPECT_FALSE(settings.shouldShowSettingsBaselineBanner());
    EXPECT_NE(settings.recordingHotkey(), settings.defaultHoldHotkey()) << "a fresh install keeps its choice";
    EXPECT_EQ(fresh.stored(K::settingsBaselineBannerSeen), V(true));

    SettingsHarness upgraded;
    upgraded.seed(K::onboardingComplete, true);
    upgraded.defaults->seed(QLatin1String(MigrationManager::baselineKey), QStringLiteral("1.1"));
    upgraded.seed(K::splitRecordingShortcutsEnabled, true);
    SettingsManager &old = upgraded.start();
    EXPECT_TRUE(old.shouldShowSettingsBaselineBanner());
    EXPECT_FALSE(old.splitRecordingHotkeys());
    ASSERT_FALSE(upgraded.telemetry->metrics.empty());
    EXPECT_EQ(
        upgraded.telemetry->metrics.back().first, QStringLiteral("legacy_upgrade_hotkey_auto_reset_applied"));
    old.dismissSettingsBaselineBanner();
    EXPECT_FALSE(old.shouldShowSettingsBaselineBanner());
    EXPECT_EQ(upgraded.stored(K::settingsBaselineBannerSeen), V(true));

    upgraded.seed(K::splitRecordingShortcutsEnabled, true);
    EXPECT_FALSE(upgraded.start().shouldShowSettingsBaselineBanner()) << "evaluated once";
    EXPECT_TRUE(upgraded.manager->splitRecordingHotkeys());

    SettingsHarness newer;
    newer.seed(K::onboardingComplete, true);
    newer.defaults->seed(QLatin1String(MigrationManager::baselineKey), QStringLiteral("1.1.10"));
    newer.seed(K::splitRecordingShortcutsEnabled, true);
    EXPECT_TRUE(newer.start().splitRecordingHotkeys()) << "1.1.10 is newer than 1.1.2";
}

TEST(SettingsDraftTest, TheOnboardingDraftIsStoredAsGivenAndRemovedWhenEmpty)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    EXPECT_FALSE(settings.onboardingProfileDraftData().has_value());
    settings.setOnboardingProfileDraftData(QByteArray(R"({"typingContexts":["email"]})"));
    EXPECT_EQ(settings.onboardingProfileDraftData(), QByteArray(R"({"typingContexts":["email"]})"));
    settings.setOnboardingProfileDraftData(std::nullopt);
    EXPECT_FALSE(harness.stored(K::onboardingProfileDraft).has_value());
}

} // namespace
