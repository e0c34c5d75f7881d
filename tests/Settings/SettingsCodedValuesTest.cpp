#include "Settings/SettingsCodedValues.h"

#include "Platform/linux/IniUserDefaults.h"

#include "SettingsTestSupport.h"

#include "Settings/BuiltInTemplateIDs.h"
#include "TestSupport/DiskConditions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

struct CorruptCase {
    SettingsKey key;
    QByteArray stored;
    QString code;
    QString notice;
    std::function<bool(SettingsManager &)> holdsEmptyValue;
};

const QString rewriteNotice = QStringLiteral("Saved rewrite model settings were corrupted and were reset.");
const QString shortcutNotice
    = QStringLiteral("Saved recording shortcut settings were corrupted and were reset.");

std::optional<QString> noticeOf(SettingsManager &settings, const QString &notice)
{
    if (notice == rewriteNotice)
        return settings.llmSettingsLoadError();
    if (notice == shortcutNotice)
        return settings.recordingShortcutLoadError();
    return settings.wordReplacementsLoadError();
}

// A stored JSON value that no longer decodes: kept under its backup key, removed,
// reported, announced, and the setting starts from its empty value.
TEST(SettingsCorruptValueTest, EveryCodedSettingRecoversAndKeepsTheRawValue)
{
    const std::vector<CorruptCase> cases {
        {SettingsKey::wordReplacements, R"({"original":"teh"})",
            QStringLiteral("word_replacements_load_failed"),
            QStringLiteral("Saved word replacements were corrupted and were reset."),
            [](SettingsManager &s) { return s.wordReplacements().isEmpty(); }},
        {SettingsKey::llmUserTemplates, "[{\"id\":7}]", QStringLiteral("llm_user_templates_load_failed"),
            rewriteNotice, [](SettingsManager &s) { return s.llmUserTemplates().isEmpty(); }},
        {SettingsKey::llmSystemTemplateOverrides, "not json",
            QStringLiteral("llm_system_template_overrides_load_failed"), rewriteNotice,
            [](SettingsManager &s) { return s.llmSystemTemplateOverrides().isEmpty(); }},
        {SettingsKey::llmRemoteTemplateBaselines, "{}",
            QStringLiteral("llm_remote_template_baselines_load_failed"), rewriteNotice,
            [](SettingsManager &s) { return s.llmRemoteTemplateBaselines().isEmpty(); }},
        {SettingsKey::llmAppRules, "[1]", QStringLiteral("llm_app_rules_load_failed"), rewriteNotice,
            [](SettingsManager &s) { return s.llmAppRules().isEmpty(); }},
        {SettingsKey::llmPerModelOverrides, R"({"m":{"temperature":"hot"}})",
            QStringLiteral("llm_per_model_overrides_load_failed"), rewriteNotice,
            [](SettingsManager &s) { return s.llmPerModelOverrides().isEmpty(); }},
        {SettingsKey::recordingShortcutPreferences, R"({"shortcut":"ctrl"})",
            QStringLiteral("recording_shortcut_load_failed"), shortcutNotice,
            [](SettingsManager &s) { return s.recordingHotkey() == Hotkey::controlOnly(); }},
        {SettingsKey::recordingMouseShortcut, R"({"button":4})",
            QStringLiteral("recording_mouse_shortcut_load_failed"), shortcutNotice,
            [](SettingsManager &s) { return !s.recordingMouseShortcut().has_value(); }},
        {SettingsKey::toggleRecordingShortcut, R"({"parts":[{"type":"keyCode"}]})",
            QStringLiteral("hotkey_load_failed"), shortcutNotice,
            [](SettingsManager &s) { return s.toggleRecordingHotkey() == Hotkey::leftControlOnly(); }},
    };
    for (const CorruptCase &c : cases) {
        SCOPED_TRACE(SettingsKeys::caseName(c.key));
        SettingsHarness harness;
        harness.seed(c.key, c.stored);
        SettingsManager &settings = harness.start();

        EXPECT_EQ(harness.defaults->dataValue(SettingsCodedValues::backupKey(c.key)), c.stored);
        EXPECT_EQ(SettingsCodedValues::backupKey(c.key),
            SettingsKeys::rawValue(c.key) + QStringLiteral(".corrupt"));
        EXPECT_EQ(harness.errorCodes(), std::vector<QString> {c.code});
        const TrackedError &error = harness.errors.front().error;
        EXPECT_EQ(error.severity, TrackedError::Severity::error);
        EXPECT_TRUE(error.retryable);
        EXPECT_EQ(error.surface, QStringLiteral("settings_manager"));
        EXPECT_TRUE(error.underlyingErrorDescription.has_value());
        EXPECT_EQ(noticeOf(settings, c.notice), c.notice);
        EXPECT_TRUE(c.holdsEmptyValue(settings));
        if (c.key == SettingsKey::recordingShortcutPreferences) {
            // The hold shortcut is saved again from the default.
            EXPECT_EQ(harness.stored(c.key),
                UserDefaults::Value(RecordingShortcutPreferences(Hotkey::controlOnly()).toJsonData()));
        } else if (c.key == SettingsKey::llmAppRules) {
            // The first load's rewrite migration stores the converted (now empty) rules.
            EXPECT_EQ(harness.stored(c.key), UserDefaults::Value(QByteArray("[]")));
        } else {
            EXPECT_FALSE(harness.stored(c.key).has_value());
        }
    }
}

TEST(SettingsCorruptValueTest, HotkeyReportsNameTheKey)
{
    SettingsHarness harness;
    harness.seed(SettingsKey::toggleRecordingShortcut, QByteArray("{"));
    harness.start();
    ASSERT_EQ(harness.errors.size(), 1u);
    EXPECT_EQ(harness.errors.front().error.extraProperties.value(QStringLiteral("key")).toString(),
        QStringLiteral("Murmelo_Toggle_Recording_Shortcut"));
    EXPECT_EQ(harness.errors.front().function, QStringLiteral("getHotkey(forKey:)"));
}

// A JSON-coded setting stored as another kind (hand-edited text, a list, a Boolean)
// cannot be used either: it is kept as it was under the backup key, removed, reported
// and announced, instead of being overwritten by the next save.
TEST(SettingsCorruptValueTest, AValueOfAnotherKindIsKeptUnderTheBackupKey)
{
    using V = UserDefaults::Value;
    const struct {
        const char *name;
        SettingsKey key;
        UserDefaults::Value stored;
        QString code;
    } cases[] = {
        {"untagged JSON text", SettingsKey::wordReplacements,
            V(QStringLiteral("[{\"original\":\"teh\",\"replacement\":\"the\"}]")),
            QStringLiteral("word_replacements_load_failed")},
        {"data with bad Base64", SettingsKey::wordReplacements, V(QStringLiteral("data:!!not base64")),
            QStringLiteral("word_replacements_load_failed")},
        {"text split into a list", SettingsKey::llmAppRules,
            V(QStringList {QStringLiteral("text:[{a:1"), QStringLiteral("b:2}]")}),
            QStringLiteral("llm_app_rules_load_failed")},
        {"a Boolean", SettingsKey::toggleRecordingShortcut, V(true), QStringLiteral("hotkey_load_failed")},
        {"an integer", SettingsKey::llmPerModelOverrides, V(qint64(7)),
            QStringLiteral("llm_per_model_overrides_load_failed")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness harness;
        harness.seed(c.key, c.stored);
        harness.start();
        const auto kept = harness.defaults->object(SettingsCodedValues::backupKey(c.key));
        ASSERT_TRUE(kept.has_value());
        EXPECT_TRUE(*kept == c.stored) << "kept with its kind and contents";
        if (c.key == SettingsKey::llmAppRules)
            EXPECT_EQ(harness.stored(c.key), UserDefaults::Value(QByteArray("[]")))
                << "the migration's rules";
        else
            EXPECT_FALSE(harness.stored(c.key).has_value());
        EXPECT_EQ(harness.errorCodes(), std::vector<QString> {c.code});
        ASSERT_TRUE(harness.errors.front().error.underlyingError.has_value());
        EXPECT_EQ(harness.errors.front().error.underlyingError->localizedDescription,
            QStringLiteral("The stored value is not data."));
    }
}

// A hand-edited settings file: its exact bytes are copied aside before the first save,
// and the values that cannot be used are kept under their backup keys.
TEST(SettingsCorruptValueTest, AHandEditedFileKeepsItsBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray handEdited("[General]\n"
                                "Murmelo_Word_Replacements=data:!!not base64\n"
                                "Murmelo_LLM_App_Rules=text:[{\"name\":\"Caf\xe9\"}]\n"
                                "Murmelo_Transcript_Overwrite_Text=text:R\xe9sum\xe9\n");
    writeBytes(path, handEdited);
    {
        SettingsHarness harness;
        auto defaults = std::make_shared<IniUserDefaults>(path);
        SettingsManager settings(defaults, harness.environment);
        settings.completeStartup();
        ASSERT_TRUE(defaults->sync());
        EXPECT_EQ(harness.errorCodes(),
            (std::vector<QString> {QStringLiteral("word_replacements_load_failed"),
                QStringLiteral("llm_app_rules_load_failed")}));
    }
    EXPECT_EQ(fileBytes(path + QStringLiteral(".bak")), handEdited);
    IniUserDefaults saved(path);
    EXPECT_EQ(saved.stringValue(SettingsCodedValues::backupKey(SettingsKey::wordReplacements)),
        QStringLiteral("data:!!not base64"));
    EXPECT_TRUE(saved.contains(SettingsCodedValues::backupKey(SettingsKey::llmAppRules)));
    EXPECT_FALSE(saved.contains(SettingsKeys::rawValue(SettingsKey::wordReplacements)));
}

TEST(SettingsCorruptValueTest, TheNextLoadClearsTheNotices)
{
    SettingsHarness harness;
    harness.seed(SettingsKey::llmAppRules, QByteArray("oops"));
    harness.start();
    ASSERT_TRUE(harness.manager->llmSettingsLoadError().has_value());
    harness.start();
    EXPECT_FALSE(harness.manager->llmSettingsLoadError().has_value());
    EXPECT_EQ(harness.stored(SettingsKey::llmAppRules), UserDefaults::Value(QByteArray("[]")));
    EXPECT_EQ(harness.defaults->dataValue(SettingsCodedValues::backupKey(SettingsKey::llmAppRules)),
        QByteArray("oops"));
}

TEST(SettingsCodedValuesTest, ValidValuesLoadAndSaveAsJsonData)
{
    SettingsHarness harness;
    const WordReplacementRules rules {{QStringLiteral("a"), QStringLiteral("b"), true}};
    harness.seed(SettingsKey::wordReplacements, encodeWordReplacements(rules));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.wordReplacements(), rules);

    settings.setWordReplacements({});
    EXPECT_EQ(harness.stored(SettingsKey::wordReplacements), UserDefaults::Value(QByteArray("[]")));
}

TEST(SettingsCodedValuesTest, PerModelOverridesDropEmptyEntriesAndRefuseNonFiniteValues)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    LLMPerModelOverrides overrides;
    overrides.insert(QStringLiteral("empty"), LLMModelOverrides {});
    settings.setLlmPerModelOverrides(overrides);
    EXPECT_EQ(harness.stored(SettingsKey::llmPerModelOverrides), UserDefaults::Value(QByteArray("{}")));
    EXPECT_EQ(settings.llmPerModelOverrides().size(), 1) << "the published value keeps what was assigned";

    overrides.insert(QStringLiteral("model"), LLMModelOverrides {std::numeric_limits<double>::infinity()});
    settings.setLlmPerModelOverrides(overrides);
    EXPECT_EQ(
        harness.errorCodes(), std::vector<QString> {QStringLiteral("llm_per_model_overrides_save_failed")});
    EXPECT_EQ(harness.stored(SettingsKey::llmPerModelOverrides), UserDefaults::Value(QByteArray("{}")))
        << "the previous value stays";
}

TEST(SettingsCodedValuesTest, LoadedTemplateListsAreCleaned)
{
    SettingsHarness harness;
    // Edits of built-in templates: an edit of a template that does not exist is dropped.
    const QUuid id = BuiltInTemplateIDs::email();
    const SystemTemplateOverrides overrides {
        {id, QStringLiteral("first"), QStringLiteral("p"), 0, std::nullopt},
        {id, QStringLiteral("second"), QStringLiteral("q"), 5, std::nullopt},
        {BuiltInTemplateIDs::chat(), QStringLiteral("third"), QStringLiteral("r"), -3, 2},
        {QUuid::createUuid(), QStringLiteral("gone"), QStringLiteral("s"), 1, std::nullopt}};
    QJsonArray array;
    for (const auto &entry : overrides)
        array.append(entry.toJson());
    harness.seed(SettingsKey::llmSystemTemplateOverrides, QJsonDocument(array).toJson());
    RemoteTemplateBaseline baseline {QUuid::createUuid(), QStringLiteral("  cleanup\n"), QStringLiteral("n"),
        QStringLiteral("p"), 0, std::nullopt, LLMSystemTemplateStatus::active};
    harness.seed(SettingsKey::llmRemoteTemplateBaselines,
        QJsonDocument(QJsonArray {baseline.toJson()}).toJson(QJsonDocument::Compact));
    SettingsManager &settings = harness.start();

    ASSERT_EQ(settings.llmSystemTemplateOverrides().size(), 2);
    EXPECT_EQ(settings.llmSystemTemplateOverrides()[0].name, QStringLiteral("first"));
    EXPECT_EQ(settings.llmSystemTemplateOverrides()[0].basedOnRevision, 1);
    EXPECT_EQ(settings.llmSystemTemplateOverrides()[1].basedOnRevision, 1);
    ASSERT_EQ(settings.llmRemoteTemplateBaselines().size(), 1);
    EXPECT_EQ(settings.llmRemoteTemplateBaselines()[0].slug, QStringLiteral("cleanup"));
    EXPECT_EQ(settings.llmRemoteTemplateBaselines()[0].revision, 1);
}

TEST(SettingsCodedValuesTest, GlobalTemplateIdIsStoredAsUpperCaseText)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    const QUuid id(QStringLiteral("{0f3a9c2e-1b4d-4e5f-8a6b-7c8d9e0f1a2b}"));
    settings.setLlmGlobalTemplateID(id);
    EXPECT_EQ(harness.stored(SettingsKey::llmGlobalTemplateID),
        UserDefaults::Value(QStringLiteral("0F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B")));
    settings.setLlmGlobalTemplateID(std::nullopt);
    EXPECT_FALSE(harness.stored(SettingsKey::llmGlobalTemplateID).has_value());

    harness.seed(SettingsKey::llmGlobalTemplateID, QStringLiteral("not-a-uuid"));
    harness.start();
    EXPECT_FALSE(harness.manager->llmGlobalTemplateID().has_value());
    EXPECT_TRUE(harness.errors.empty());
}

TEST(SettingsCodedValuesTest, MigrationWriteStopsAfterTheGivenPhase)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    const SettingsStore store(defaults);
    RewriteBehaviorMigrationEnvelope envelope;
    envelope.defaultBehavior = DefaultRewriteBehavior::localCleanup;
    EXPECT_TRUE(SettingsCodedValues::persistRewriteBehaviorMigration(
        envelope, store, RewriteBehaviorMigrationPersistencePhase::target));
    const auto has = [&](SettingsKey key) { return defaults->contains(SettingsKeys::rawValue(key)); };
    EXPECT_TRUE(has(SettingsKey::rewriteBehaviorMigrationStaging));
    EXPECT_TRUE(has(SettingsKey::llmAppRules));
    EXPECT_EQ(defaults->stringValue(SettingsKeys::rawValue(SettingsKey::defaultRewriteBehavior)),
        QStringLiteral("localCleanup"));
    EXPECT_FALSE(has(SettingsKey::llmProcessingEnabled));
    EXPECT_FALSE(has(SettingsKey::rewriteBehaviorMigrationVersion));

    SettingsCodedValues::persistRewriteBehaviorMigration(envelope, store);
    EXPECT_FALSE(has(SettingsKey::rewriteBehaviorMigrationStaging));
    EXPECT_EQ(
        defaults->integerValue(SettingsKeys::rawValue(SettingsKey::rewriteBehaviorMigrationVersion)), 1);
}

} // namespace
