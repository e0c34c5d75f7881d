#include "SettingsSampleValues.h"
#include "SettingsTestSupport.h"

#include "History/RewriteTargetDecision.h"
#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/RewriteBehaviorMigration.h"
#include "Settings/SettingsCodedValues.h"
#include "Settings/SystemLLMTemplateCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;
using B = LLMRewriteBehavior;
using M = LLMRuleMatchType;

LLMPostProcessingRule rule(M type, const QString &text, B behavior = B::inheritDefault,
    std::optional<QUuid> templateID = std::nullopt, bool autoSend = false)
{
    LLMPostProcessingRule r;
    r.id = QUuid::createUuid();
    r.displayName = text;
    r.matchText = text;
    r.matchType = type;
    r.rewriteBehavior = behavior;
    r.templateID = templateID;
    r.autoSendAfterPaste = autoSend;
    return r;
}

QByteArray encoded(const LLMPostProcessingRules &rules)
{
    QJsonArray array;
    for (const auto &r : rules)
        array.append(r.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

TEST(SystemLLMTemplateCatalogTest, PromptsHaveTheirExactLengthsAndIdentifiers)
{
    using Kind = SystemLLMTemplateKind;
    const std::vector<std::tuple<Kind, qsizetype, const char *>> cases {
        {Kind::cleanup, 655, "6C5F4B77-3B3B-4D6E-9F61-6F9E7A7644A1"},
        {Kind::email, 4236, "C8F76DF1-2D90-4D9B-A2C3-5F7A2B2C5F2E"},
        {Kind::chat, 2904, "5D18309A-6B0E-43A8-8A4C-70D4B4956D5B"},
        {Kind::notes, 728, "AF66A7D3-714E-4B38-9240-E9D6FE33EE17"},
        {Kind::translate, 709, "972E52E2-A856-4C75-8E34-91E74ADD7FA9"},
    };
    for (const auto &[kind, length, id] : cases) {
        const QString prompt = SystemLLMTemplateCatalog::prompt(kind);
        EXPECT_EQ(prompt.toUtf8().size(), length) << enumToString(kind);
        EXPECT_EQ(prompt.endsWith(QLatin1Char('\n')), kind == Kind::email) << enumToString(kind);
        EXPECT_EQ(SystemLLMTemplateCatalog::prompt(kind, QString()), prompt);
        EXPECT_EQ(SystemLLMTemplateCatalog::templateID(kind), QUuid(QLatin1String(id)));
        EXPECT_EQ(SystemLLMTemplateCatalog::kind(QUuid(QLatin1String(id))), kind);
    }
    EXPECT_FALSE(enumFromString<Kind>(u"Cleanup").has_value());
    EXPECT_FALSE(enumFromString<Kind>(u"notes ").has_value());
    EXPECT_EQ(SettingsDefaults::defaultCustomPrompt(), SystemLLMTemplateCatalog::prompt(Kind::cleanup));
}

TEST(RewriteRuleSelectionTest, TheLowestRankWinsAndThenTheEarliestRule)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    const auto title = rule(M::windowTitleContains, QStringLiteral("inbox"), B::off);
    const auto bundle = rule(M::bundleIDExact, QStringLiteral(" Org.Mail "), B::cloudCleanup);
    const auto firstContains = rule(M::contains, QStringLiteral("mail"), B::off);
    const auto secondContains = rule(M::contains, QStringLiteral("org"), B::cloudCleanup);
    const auto blank = rule(M::nameExact, QStringLiteral("   "), B::cloudCleanup);
    settings.setLlmAppRules({blank, title, firstContains, secondContains, bundle});
    const RewriteRules &rules = settings.rewriteRules();

    EXPECT_EQ(
        rules.matchingLLMAppRule(QStringLiteral("org.mail"), QStringLiteral("Mail"), QStringLiteral("Inbox"))
            ->id,
        bundle.id);
    EXPECT_EQ(rules.matchingLLMAppRule(QStringLiteral("org.mailer"), std::nullopt, std::nullopt)->id,
        firstContains.id)
        << "contains also looks at the bundle identifier";
    EXPECT_EQ(
        rules.matchingLLMAppRule(std::nullopt, std::nullopt, QStringLiteral("The INBOX"))->id, title.id);
    EXPECT_FALSE(rules.matchingLLMAppRule(std::nullopt, QStringLiteral("   "), std::nullopt).has_value());
    EXPECT_FALSE(rules.matchingLLMAppRule(std::nullopt, std::nullopt, std::nullopt).has_value());
}

TEST(RewriteRuleSelectionTest, TheDefaultAndTheMatchedRuleGiveTheDecision)
{
    struct Case {
        DefaultRewriteBehavior defaultBehavior;
        std::optional<LLMPostProcessingRule> rule;
        bool selected;
        B behavior;
        std::optional<QUuid> localTemplate;
        std::optional<QString> backend;
        std::optional<QString> family;
    };
    const QUuid cleanup = BuiltInTemplateIDs::cleanup();
    const auto offRule = rule(M::bundleIDExact, QStringLiteral("app"), B::off, std::nullopt, true);
    const auto inherit = rule(M::bundleIDExact, QStringLiteral("app"));
    const auto localNoTemplate = rule(M::bundleIDExact, QStringLiteral("app"), B::localTemplate);
    const std::vector<Case> cases {
        {DefaultRewriteBehavior::transcriptionOnly, std::nullopt, false, B::off, std::nullopt, std::nullopt,
            std::nullopt},
        {DefaultRewriteBehavior::localCleanup, std::nullopt, true, B::localTemplate, cleanup,
            QStringLiteral("local_mlx"), QStringLiteral("sys_cleanup")},
        {DefaultRewriteBehavior::cloudCleanup, std::nullopt, true, B::cloudCleanup, std::nullopt,
            QStringLiteral("cloud_cerebras"), QStringLiteral("sys_cleanup")},
        {DefaultRewriteBehavior::cloudCleanup, offRule, true, B::off, std::nullopt, std::nullopt,
            std::nullopt},
        {DefaultRewriteBehavior::localCleanup, inherit, true, B::localTemplate, cleanup,
            QStringLiteral("local_mlx"), QStringLiteral("sys_cleanup")},
        {DefaultRewriteBehavior::cloudCleanup, localNoTemplate, true, B::localTemplate, std::nullopt,
            QStringLiteral("local_mlx"), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SettingsHarness harness;
        SettingsManager &settings = harness.start();
        settings.setDefaultRewriteBehavior(c.defaultBehavior);
        settings.setLlmAppRules(c.rule ? LLMPostProcessingRules {*c.rule} : LLMPostProcessingRules {});
        ActiveAppInfo app;
        app.appDisplayName = QStringLiteral("App");
        app.bundleIdentifier = QStringLiteral("app");
        const auto selection
            = settings.rewriteRules().llmRuleSelection(app.bundleIdentifier, app.appDisplayName, {});
        ASSERT_EQ(selection.has_value(), c.selected) << i;
        const TranscriptionTargetDecision decision
            = transcriptionTargetDecision(settings.rewriteRules(), app);
        EXPECT_EQ(decision.rewriteBehavior(), enumToString(c.behavior)) << i;
        EXPECT_EQ(decision.rewriteBackendIntent(), c.backend) << i;
        EXPECT_EQ(decision.matchedTemplateFamily(), c.family) << i;
        EXPECT_EQ(decision.matchedRuleID(), c.rule ? std::optional<QUuid>(c.rule->id) : std::nullopt) << i;
        EXPECT_EQ(decision.autoSendAfterPaste(), c.rule && c.rule->autoSendAfterPaste) << i;
        if (selection) {
            EXPECT_EQ(selection->localTemplateID, c.localTemplate) << i;
        }
    }
}

TEST(RewriteTemplatesTest, TheEffectiveViewCombinesBuiltInsBaselinesAndEdits)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    RewriteTemplates &templates = settings.rewriteTemplates();
    const LLMTemplateDefinitions builtIns = templates.effectiveSystemTemplates();
    ASSERT_EQ(builtIns.size(), 5);
    EXPECT_EQ(builtIns[1].name, QStringLiteral("Email"));
    EXPECT_EQ(builtIns[1].version, 3);

    const QUuid email = BuiltInTemplateIDs::email();
    const QUuid remoteOnly = QUuid::createUuid();
    templates.updateRemoteTemplateBaselines({
        {email, QStringLiteral("email"), QStringLiteral("Email 5"), QStringLiteral("new"), 5, std::nullopt,
            LLMSystemTemplateStatus::active},
        {remoteOnly, QStringLiteral("r"), QStringLiteral("Remote"), QStringLiteral("p"), 1, std::nullopt,
            LLMSystemTemplateStatus::active},
        {email, QStringLiteral("dup"), QStringLiteral("Dup"), QStringLiteral("x"), 9, std::nullopt,
            LLMSystemTemplateStatus::active},
    });
    EXPECT_EQ(settings.llmRemoteTemplateBaselines().size(), 2);
    const LLMTemplateDefinitions effective = templates.effectiveSystemTemplates();
    ASSERT_EQ(effective.size(), 6);
    EXPECT_EQ(effective[1].version, 5);
    EXPECT_EQ(effective[1].remoteSlug, QStringLiteral("email"));
    EXPECT_EQ(effective[5].id, remoteOnly);

    LLMTemplateDefinition edited = effective[1];
    edited.prompt = QStringLiteral("mine");
    templates.saveSystemTemplateEdit(edited);
    ASSERT_EQ(settings.llmSystemTemplateOverrides().size(), 1);
    EXPECT_EQ(settings.llmSystemTemplateOverrides()[0].basedOnRevision, 5);
    EXPECT_EQ(templates.llmTemplate(email)->prompt, QStringLiteral("mine"));
    edited.prompt = QStringLiteral("new");
    templates.saveSystemTemplateEdit(edited);
    EXPECT_TRUE(settings.llmSystemTemplateOverrides().isEmpty()) << "back to the base";

    LLMTemplateDefinition unknown = edited;
    unknown.id = QUuid::createUuid();
    templates.saveSystemTemplateEdit(unknown);
    EXPECT_TRUE(settings.llmSystemTemplateOverrides().isEmpty());
}

TEST(RewriteTemplatesTest, ANewerRevisionKeepsTheUsersEditAndOffersTheUpdate)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    RewriteTemplates &templates = settings.rewriteTemplates();
    const QUuid email = BuiltInTemplateIDs::email();
    LLMTemplateDefinition edited = *templates.baseSystemTemplate(email);
    edited.prompt = QStringLiteral("my own e-mail prompt");
    templates.saveSystemTemplateEdit(edited);
    EXPECT_FALSE(templates.hasSystemTemplateUpdate(email));

    templates.updateRemoteTemplateBaselines({{email, QStringLiteral("email"), QStringLiteral("Email"),
        QStringLiteral("revision 4"), 4, std::nullopt, LLMSystemTemplateStatus::active}});
    ASSERT_TRUE(templates.hasSystemTemplateOverride(email));
    EXPECT_EQ(templates.llmTemplate(email)->prompt, QStringLiteral("my own e-mail prompt"));
    EXPECT_TRUE(templates.hasSystemTemplateUpdate(email));

    // A fresh process keeps the edit and the notice.
    harness.start();
    EXPECT_TRUE(harness.manager->rewriteTemplates().hasSystemTemplateUpdate(email));
    harness.manager->rewriteTemplates().dismissSystemTemplateUpdate(email);
    EXPECT_FALSE(harness.manager->rewriteTemplates().hasSystemTemplateUpdate(email));
    EXPECT_EQ(harness.manager->llmSystemTemplateOverrides()[0].dismissedRevision, 4);
    harness.manager->rewriteTemplates().removeSystemTemplateOverride(email);
    EXPECT_EQ(harness.manager->rewriteTemplates().llmTemplate(email)->prompt, QStringLiteral("revision 4"));
}

TEST(RewriteTemplatesTest, ReferencesToVanishedTemplatesAreRepaired)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    const QUuid remoteOnly = QUuid::createUuid();
    RewriteTemplates &templates = settings.rewriteTemplates();
    templates.updateRemoteTemplateBaselines({{remoteOnly, QStringLiteral("r"), QStringLiteral("Remote"),
        QStringLiteral("p"), 1, std::nullopt, LLMSystemTemplateStatus::active}});
    const auto kept = rule(M::bundleIDExact, QStringLiteral("a"), B::localTemplate, remoteOnly, true);
    const auto dropped = rule(M::bundleIDExact, QStringLiteral("b"), B::localTemplate, remoteOnly, false);
    const auto custom
        = rule(M::bundleIDExact, QStringLiteral("c"), B::localTemplate, BuiltInTemplateIDs::custom());
    settings.setLlmAppRules({kept, dropped, custom});
    settings.setLlmGlobalTemplateID(remoteOnly);

    templates.updateRemoteTemplateBaselines({});
    ASSERT_EQ(settings.llmAppRules().size(), 2);
    EXPECT_EQ(settings.llmAppRules()[0].rewriteBehavior, B::inheritDefault);
    EXPECT_FALSE(settings.llmAppRules()[0].templateID.has_value());
    EXPECT_EQ(settings.llmAppRules()[1], custom);
    EXPECT_FALSE(settings.llmGlobalTemplateID().has_value());
}

TEST(RewriteRuleUpkeepTest, TheLegacySwitchDecidesTheDefaultAndTheRules)
{
    const QUuid userTemplate = QUuid::createUuid();
    const LLMTemplateDefinitions users {{userTemplate, QStringLiteral("Mine"), QStringLiteral("p")}};
    const LLMPostProcessingRules legacy {
        rule(M::bundleIDExact, QStringLiteral("a"), B::inheritDefault, userTemplate),
        rule(M::bundleIDExact, QStringLiteral("b"), B::inheritDefault, BuiltInTemplateIDs::email()),
        rule(M::bundleIDExact, QStringLiteral("c"), B::inheritDefault, BuiltInTemplateIDs::cleanup())};
    struct Case {
        bool enabled;
        RewriteBackendSelection backend;
        OptionalUuid global;
        DefaultRewriteBehavior expected;
        std::vector<B> behaviors;
    };
    const std::vector<Case> cases {
        {true, RewriteBackendSelection::cloud, userTemplate, DefaultRewriteBehavior::cloudCleanup,
            {B::localTemplate, B::inheritDefault, B::cloudCleanup}},
        {true, RewriteBackendSelection::localMLX, userTemplate, DefaultRewriteBehavior::localCleanup,
            {B::localTemplate, B::inheritDefault, B::cloudCleanup}},
        {true, RewriteBackendSelection::localMLX, std::nullopt, DefaultRewriteBehavior::transcriptionOnly,
            {B::localTemplate, B::inheritDefault, B::cloudCleanup}},
        {false, RewriteBackendSelection::cloud, userTemplate, DefaultRewriteBehavior::transcriptionOnly,
            {B::off, B::inheritDefault, B::off}},
    };
    for (const Case &c : cases) {
        const auto envelope
            = RewriteRules::legacyRewriteMigrationEnvelope(c.enabled, c.backend, c.global, legacy, users);
        EXPECT_EQ(envelope.defaultBehavior, c.expected);
        ASSERT_EQ(envelope.rules.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(envelope.rules[i].rewriteBehavior, c.behaviors[std::size_t(i)]) << i;
        EXPECT_FALSE(envelope.legacyPostProcessingEnabled);
    }

    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.rewriteRules().disableDefaultRewriteRule(QStringLiteral("  mail  "));
    settings.rewriteRules().disableDefaultRewriteRule(QStringLiteral("   "));
    EXPECT_EQ(settings.disabledDefaultRewriteRuleIDs(), StringSet {QStringLiteral("mail")});
}

TEST(RewriteBehaviorMigrationTest, AFirstLoadConvertsTheLegacySettingsAndCompletes)
{
    SettingsHarness harness;
    const QUuid userTemplate = QUuid::createUuid();
    harness.seed(K::llmProcessingEnabled, true);
    harness.seed(K::rewriteBackendSelection, QStringLiteral("cloud_cerebras"));
    harness.seed(K::llmUserTemplates,
        QJsonDocument(
            QJsonArray {
                LLMTemplateDefinition {userTemplate, QStringLiteral("Mine"), QStringLiteral("p")}.toJson()})
            .toJson(QJsonDocument::Compact));
    harness.seed(K::llmAppRules,
        encoded({rule(M::bundleIDExact, QStringLiteral("a"), B::inheritDefault, userTemplate)}));
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.defaultRewriteBehavior(), DefaultRewriteBehavior::cloudCleanup);
    ASSERT_EQ(settings.llmAppRules().size(), 1);
    EXPECT_EQ(settings.llmAppRules()[0].rewriteBehavior, B::localTemplate);
    EXPECT_EQ(harness.stored(K::rewriteBehaviorMigrationVersion), V(qint64(1)));
    EXPECT_FALSE(harness.stored(K::rewriteBehaviorMigrationStaging).has_value());
    EXPECT_EQ(harness.stored(K::llmProcessingEnabled), V(false));
    EXPECT_EQ(harness.stored(K::defaultRewriteBehavior), V(QStringLiteral("cloudCleanup")));
    EXPECT_TRUE(harness.errors.empty());
}

TEST(RewriteBehaviorMigrationTest, AWriteInterruptedAfterAnyPhaseIsFinishedByTheNextLoad)
{
    using Phase = RewriteBehaviorMigrationPersistencePhase;
    for (const Phase phase : {Phase::staging, Phase::target, Phase::legacyFailClosed, Phase::completion}) {
        SettingsHarness harness;
        harness.seed(K::llmProcessingEnabled, true);
        RewriteBehaviorMigrationEnvelope envelope;
        envelope.defaultBehavior = DefaultRewriteBehavior::localCleanup;
        envelope.rules = {rule(M::nameExact, QStringLiteral("Editor"), B::off)};
        // The process that wrote this stopped right after the phase.
        ASSERT_TRUE(SettingsCodedValues::persistRewriteBehaviorMigration(
            envelope, SettingsStore(harness.defaults, {}), phase));

        SettingsManager &settings = harness.start();
        EXPECT_EQ(settings.defaultRewriteBehavior(), DefaultRewriteBehavior::localCleanup) << int(phase);
        EXPECT_EQ(settings.llmAppRules(), envelope.rules) << int(phase);
        EXPECT_EQ(harness.stored(K::rewriteBehaviorMigrationVersion), V(qint64(1))) << int(phase);
        EXPECT_FALSE(harness.stored(K::rewriteBehaviorMigrationStaging).has_value()) << int(phase);
        EXPECT_EQ(harness.stored(K::llmProcessingEnabled), V(false)) << int(phase);
    }
}

TEST(RewriteBehaviorMigrationTest, ADamagedStagingRecordKeepsTheRulesAndItsBytes)
{
    for (const QByteArray &staged : {QByteArray("not json"),
             QByteArray(R"({"schemaVersion":2,"defaultBehavior":"cloudCleanup","rules":[],)"
                        R"("legacyPostProcessingEnabled":false})")}) {
        SettingsHarness harness;
        const auto userRule = rule(M::bundleIDExact, QStringLiteral("org.mail"), B::cloudCleanup);
        harness.seed(K::llmAppRules, encoded({userRule}));
        harness.seed(K::llmProcessingEnabled, true);
        harness.seed(K::rewriteBackendSelection, QStringLiteral("cloud_cerebras"));
        harness.seed(K::rewriteBehaviorMigrationStaging, staged);
        SettingsManager &settings = harness.start();
        EXPECT_EQ(settings.llmAppRules(), LLMPostProcessingRules {userRule});
        EXPECT_EQ(settings.defaultRewriteBehavior(), DefaultRewriteBehavior::cloudCleanup);
        EXPECT_EQ(
            harness.defaults->dataValue(SettingsCodedValues::backupKey(K::rewriteBehaviorMigrationStaging)),
            staged);
        EXPECT_EQ(harness.errorCodes(),
            std::vector<QString> {QStringLiteral("rewrite_behavior_migration_staging_load_failed")});
        EXPECT_EQ(settings.llmSettingsLoadError(), RewriteBehaviorMigration::rebuiltNotice());
        EXPECT_FALSE(harness.stored(K::rewriteBehaviorMigrationStaging).has_value());
        EXPECT_EQ(harness.stored(K::rewriteBehaviorMigrationVersion), V(qint64(1)));
    }
}

TEST(RewriteBehaviorMigrationTest, ACompletedMigrationOnlyCanonicalisesTheBehaviour)
{
    for (const auto &[stored, expected] : std::vector<std::pair<QString, DefaultRewriteBehavior>> {
             {QStringLiteral("localCleanup"), DefaultRewriteBehavior::localCleanup},
             {QStringLiteral("LocalCleanup"), DefaultRewriteBehavior::transcriptionOnly}}) {
        SettingsHarness harness;
        harness.seed(K::rewriteBehaviorMigrationVersion, qint64(1));
        harness.seed(K::defaultRewriteBehavior, stored);
        SettingsManager &settings = harness.start();
        EXPECT_EQ(settings.defaultRewriteBehavior(), expected);
        EXPECT_EQ(harness.stored(K::defaultRewriteBehavior), V(enumToString(expected)));
    }
}

TEST(RewritePromptSettingsTest, CustomisationIsCountedOncePerSwitch)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    const QString cleanupPrompt = SystemLLMTemplateCatalog::prompt(SystemLLMTemplateKind::cleanup);
    settings.setLlmCustomPrompt(QStringLiteral("Make it pirate speak."));
    settings.setLlmCustomPrompt(QStringLiteral("Make it pirate speak, arr."));
    settings.setLlmCustomPrompt(cleanupPrompt + QStringLiteral("\n"));
    std::vector<std::pair<QString, QString>> prompts;
    for (const auto &metric : harness.telemetry->metrics) {
        if (metric.first.startsWith(QStringLiteral("llm_prompt_")))
            prompts.push_back(metric);
    }
    const std::vector<std::pair<QString, QString>> expected {
        {QStringLiteral("llm_prompt_customized"), QStringLiteral("custom")},
        {QStringLiteral("llm_prompt_reset"), QStringLiteral("default")}};
    EXPECT_EQ(prompts, expected);

    settings.setLlmPromptPreset(LLMPromptPreset::custom);
    settings.setLlmMinPOverride(0.2);
    settings.setLlmPromptPreset(LLMPromptPreset::email);
    EXPECT_EQ(settings.llmMinPOverride(), std::nullopt);
    EXPECT_FALSE(SettingsManager::promptIsCustomized(QStringLiteral("  "), LLMPromptPreset::custom));
}

} // namespace
