#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/LLMModelOverrides.h"
#include "Settings/LLMPostProcessingRule.h"
#include "Settings/LLMTemplateDefinition.h"
#include "Settings/RemoteTemplateBaseline.h"
#include "Settings/RewriteBehaviorMigrationEnvelope.h"
#include "Settings/SystemTemplateOverride.h"
#include "Settings/WordReplacementRule.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmelo;

namespace {

QJsonValue parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(LLMModelOverridesTest, EncodesPresentFieldsOnly)
{
    LLMModelOverrides overrides;
    overrides.topP = 0.9;
    EXPECT_EQ(overrides.toJson()->keys(), QStringList {QStringLiteral("topP")});
    EXPECT_TRUE(LLMModelOverrides::fromJson(QJsonObject())->isEmpty());

    overrides.temperature = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(overrides.toJson().has_value());
}

TEST(LLMModelOverridesTest, DecodesMissingAndNullAsAbsentAndRefusesOtherTypes)
{
    const auto withNull = LLMModelOverrides::fromJson(parse(R"({"temperature":null,"repetitionPenalty":1})"));
    ASSERT_TRUE(withNull);
    EXPECT_FALSE(withNull->temperature.has_value());
    EXPECT_EQ(withNull->repetitionPenalty, 1.0);
    EXPECT_FALSE(LLMModelOverrides::fromJson(parse(R"({"temperature":"0.7"})")).has_value());
    EXPECT_FALSE(LLMModelOverrides::fromJson(parse(R"({"minP":[0.1]})")).has_value());
    EXPECT_TRUE(LLMModelOverrides::fromJson(parse(R"({"unknown":"x"})")).has_value());
}

TEST(LLMModelOverridesTest, EqualityIsNumericAndNaNEqualsNothing)
{
    LLMModelOverrides a;
    a.minP = 0.5;
    LLMModelOverrides b;
    b.minP = 0.5;
    EXPECT_EQ(a, b);
    b.topP = 0.5;
    EXPECT_NE(a, b);
    a.temperature = std::nan("");
    LLMModelOverrides c = a;
    EXPECT_NE(a, c);
}

TEST(LLMModelOverridesTest, PerModelMapRoundTrips)
{
    LLMPerModelOverrides map;
    map.insert(QStringLiteral("mlx-community/Qwen3.5-2B-4bit"), {0.7, std::nullopt, 0.05, std::nullopt});
    const auto data = encodeLLMPerModelOverrides(map);
    ASSERT_TRUE(data);
    EXPECT_EQ(decodeLLMPerModelOverrides(*data), map);
    EXPECT_FALSE(decodeLLMPerModelOverrides(R"({"m":{"topP":"high"}})").has_value());
    EXPECT_FALSE(decodeLLMPerModelOverrides(R"([])").has_value());
}

TEST(WordReplacementRuleTest, DecodingDefaultsMissingMembersAndRefusesWrongTypes)
{
    const auto onlyOriginal = WordReplacementRule::fromJson(parse(R"({"original":"teh"})"));
    ASSERT_TRUE(onlyOriginal);
    EXPECT_EQ(onlyOriginal->replacement, QString());
    EXPECT_FALSE(onlyOriginal->matchCaseSensitive);
    EXPECT_FALSE(
        WordReplacementRule::fromJson(parse(R"({"original":"a","matchCaseSensitive":"true"})")).has_value());
    EXPECT_FALSE(WordReplacementRule::fromJson(parse(R"({"original":1})")).has_value());
    EXPECT_TRUE(WordReplacementRule::fromJson(parse(R"({"original":null,"extra":1})")).has_value());
}

TEST(WordReplacementRuleTest, EncodesAllMembersAndRoundTripsAList)
{
    const WordReplacementRules rules {{QStringLiteral("teh"), QStringLiteral("the"), false},
        {QStringLiteral("Qt"), QStringLiteral("Qt6"), true}};
    const auto object = rules.first().toJson();
    EXPECT_EQ(object.size(), 3);
    EXPECT_EQ(decodeWordReplacements(encodeWordReplacements(rules)), rules);
    EXPECT_FALSE(decodeWordReplacements(R"({"original":"x"})").has_value());
}

TEST(WordReplacementRuleTest, ConflictsIgnoreCaseAndDiacriticsUnlessBothAreCaseSensitive)
{
    struct Case {
        const char *a;
        bool aSensitive;
        const char *b;
        bool bSensitive;
        bool conflicts;
    };
    const Case cases[] = {
        {"Teh", false, "teh", true, true},
        {"Teh", true, "teh", true, false},
        {"resume", false, "résumé", false, true},
        {"resume", true, "résumé", true, false},
        {"téh", false, "Teh", false, true},
        {"same", true, "same", true, true},
    };
    for (const Case &c : cases) {
        const WordReplacementRule a {QString::fromUtf8(c.a), QStringLiteral("x"), c.aSensitive};
        const WordReplacementRule b {QString::fromUtf8(c.b), QStringLiteral("y"), c.bSensitive};
        EXPECT_EQ(a.conflicts(b), c.conflicts) << c.a << " / " << c.b;
    }
}

TEST(WordReplacementRuleTest, EqualityComparesCanonicalText)
{
    const WordReplacementRule composed {QStringLiteral("caf\u00e9"), QStringLiteral("x"), false};
    const WordReplacementRule decomposed {QStringLiteral("cafe\u0301"), QStringLiteral("x"), false};
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, (WordReplacementRule {QStringLiteral("caf\u00e9"), QStringLiteral("y"), false}));
}

TEST(TemplateRecordsTest, DefinitionRoundTripsWithReferenceDatesAndUpperCaseIds)
{
    LLMTemplateDefinition definition;
    definition.id = QUuid(QStringLiteral("{6c5f4b77-3b3b-4d6e-9f61-6f9e7a7644a1}"));
    definition.name = QStringLiteral("Mine");
    definition.prompt = QStringLiteral("Be brief.");
    definition.version = 3;
    definition.status = LLMSystemTemplateStatus::deprecated;
    definition.remoteSlug = QStringLiteral("mine");
    definition.remotePublishedAt = QDateTime::fromMSecsSinceEpoch(978307200000 + 1500, Qt::UTC);

    const QJsonObject json = definition.toJson();
    EXPECT_EQ(
        json.value(QStringLiteral("id")).toString(), QStringLiteral("6C5F4B77-3B3B-4D6E-9F61-6F9E7A7644A1"));
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("remotePublishedAt")).toDouble(), 1.5);
    EXPECT_EQ(LLMTemplateDefinition::fromJson(json), definition);

    QJsonObject withoutOptionals = json;
    withoutOptionals.remove(QStringLiteral("remoteSlug"));
    withoutOptionals.remove(QStringLiteral("remotePublishedAt"));
    EXPECT_TRUE(LLMTemplateDefinition::fromJson(withoutOptionals).has_value());
    QJsonObject withoutName = json;
    withoutName.remove(QStringLiteral("name"));
    EXPECT_FALSE(LLMTemplateDefinition::fromJson(withoutName).has_value());
}

TEST(TemplateRecordsTest, OverrideAndBaselineRoundTrip)
{
    const SystemTemplateOverride override {
        QUuid::createUuid(), QStringLiteral("Cleanup"), QStringLiteral("p"), 2, 4};
    EXPECT_EQ(SystemTemplateOverride::fromJson(override.toJson()), override);
    RemoteTemplateBaseline baseline {QUuid::createUuid(), QStringLiteral("slug"), QStringLiteral("n"),
        QStringLiteral("p"), 5, std::nullopt, LLMSystemTemplateStatus::active};
    EXPECT_EQ(RemoteTemplateBaseline::fromJson(baseline.toJson()), baseline);
    QJsonObject badStatus = baseline.toJson();
    badStatus.insert(QStringLiteral("status"), QStringLiteral("retired"));
    EXPECT_FALSE(RemoteTemplateBaseline::fromJson(badStatus).has_value());
}

TEST(TemplateRecordsTest, RuleReadsTheOlderTemplateMember)
{
    LLMPostProcessingRule rule;
    rule.id = QUuid::createUuid();
    rule.displayName = QStringLiteral("Mail");
    rule.bundleID = QStringLiteral("org.example.mail");
    rule.matchText = QStringLiteral("org.example.mail");
    rule.templateID = BuiltInTemplateIDs::chat();
    EXPECT_EQ(LLMPostProcessingRule::fromJson(rule.toJson()), rule);

    const struct {
        const char *legacy;
        std::optional<QUuid> expected;
    } cases[] = {{"cleanup", BuiltInTemplateIDs::cleanup()}, {"email", BuiltInTemplateIDs::email()},
        {"custom", BuiltInTemplateIDs::custom()}, {"chat", std::nullopt}};
    for (const auto &c : cases) {
        QJsonObject json = rule.toJson();
        json.remove(QStringLiteral("templateID"));
        json.insert(QStringLiteral("template"), QString::fromLatin1(c.legacy));
        const auto decoded = LLMPostProcessingRule::fromJson(json);
        ASSERT_TRUE(decoded) << c.legacy;
        EXPECT_EQ(decoded->templateID, c.expected) << c.legacy;
    }
}

TEST(TemplateRecordsTest, MigrationEnvelopeRoundTrips)
{
    RewriteBehaviorMigrationEnvelope envelope;
    envelope.defaultBehavior = DefaultRewriteBehavior::cloudCleanup;
    envelope.legacyPostProcessingEnabled = true;
    envelope.rules.append(
        LLMPostProcessingRule {QUuid::createUuid(), QStringLiteral("r"), std::nullopt, QStringLiteral("x"),
            LLMRuleMatchType::contains, LLMRewriteBehavior::off, std::nullopt, true, QStringLiteral("d")});
    EXPECT_EQ(RewriteBehaviorMigrationEnvelope::fromJsonData(envelope.toJsonData()), envelope);
    EXPECT_FALSE(RewriteBehaviorMigrationEnvelope::fromJsonData(R"({"schemaVersion":1})").has_value());
}

} // namespace
