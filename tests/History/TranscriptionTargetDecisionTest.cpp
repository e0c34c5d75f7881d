#include "History/TranscriptionTargetDecision.h"
#include "History/TargetFieldValues.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using Decision = TranscriptionTargetDecision;

Decision::Fields fieldsWith(std::optional<QUuid> templateID, std::optional<QString> family,
    std::optional<QString> behavior = std::nullopt, std::optional<QString> backend = std::nullopt)
{
    Decision::Fields fields;
    fields.decisionID = QUuid::createUuid();
    fields.activeApp.appDisplayName = QStringLiteral("Writer");
    fields.activeApp.detectionSource = ActiveAppDetectionSource::workspaceOnly;
    fields.activeApp.detectionStatus = ActiveAppDetectionStatus::confirmed;
    fields.matchedTemplateID = templateID;
    fields.matchedTemplateFamily = family;
    fields.rewriteBehavior = behavior;
    fields.rewriteBackendIntent = backend;
    return fields;
}

struct InferenceCase {
    const char *name;
    std::optional<QUuid> templateID;
    std::optional<QString> family;
    std::optional<QString> behavior;
    std::optional<QString> backend;
    QString expectedBehavior;
    std::optional<QString> expectedBackend;
};

void PrintTo(const InferenceCase &c, std::ostream *out)
{
    *out << c.name;
}

class DecisionInferenceTest : public ::testing::TestWithParam<InferenceCase> { };

TEST_P(DecisionInferenceTest, FillsBehaviourAndBackendOnlyWhenAbsent)
{
    const auto &c = GetParam();
    const Decision decision(fieldsWith(c.templateID, c.family, c.behavior, c.backend));
    EXPECT_EQ(decision.rewriteBehavior(), c.expectedBehavior);
    EXPECT_EQ(decision.rewriteBackendIntent(), c.expectedBackend);
}

const QUuid otherTemplate = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));

INSTANTIATE_TEST_SUITE_P(Cases, DecisionInferenceTest,
    ::testing::Values(InferenceCase {"noTemplate", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          QStringLiteral("off"), std::nullopt},
        InferenceCase {"cleanupTemplateAnyFamily", TargetFieldValues::cleanupTemplateID(),
            QStringLiteral("sys_email"), std::nullopt, std::nullopt, QStringLiteral("cloudCleanup"),
            QStringLiteral("cloud_cerebras")},
        InferenceCase {"otherTemplateCleanupFamily", otherTemplate, QStringLiteral("sys_cleanup"),
            std::nullopt, std::nullopt, QStringLiteral("cloudCleanup"), QStringLiteral("cloud_cerebras")},
        InferenceCase {"otherTemplateOtherFamily", otherTemplate, QStringLiteral("sys_chat"), std::nullopt,
            std::nullopt, QStringLiteral("off"), std::nullopt},
        InferenceCase {"otherTemplateNoFamily", otherTemplate, std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("off"), std::nullopt},
        InferenceCase {"localTemplateGiven", std::nullopt, std::nullopt, QStringLiteral("localTemplate"),
            std::nullopt, QStringLiteral("localTemplate"), QStringLiteral("local_mlx")},
        InferenceCase {"inheritDefaultGiven", std::nullopt, std::nullopt, QStringLiteral("inheritDefault"),
            std::nullopt, QStringLiteral("inheritDefault"), std::nullopt},
        InferenceCase {"givenBackendStays", std::nullopt, std::nullopt, QStringLiteral("off"),
            QStringLiteral("cloud_cerebras"), QStringLiteral("off"), QStringLiteral("cloud_cerebras")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecisionTest, UpdatingKeepsWhatIsNotGivenAndInfersNothing)
{
    const Decision original(
        fieldsWith(TargetFieldValues::cleanupTemplateID(), QStringLiteral("sys_cleanup")));
    EXPECT_EQ(original.updating(std::nullopt, std::nullopt), original);

    const Decision withModel = original.updating(std::nullopt, QStringLiteral("model-a"));
    const Decision withFamily = withModel.updating(QStringLiteral("user_template"), std::nullopt);
    EXPECT_EQ(withFamily.rewriteModelID(), QStringLiteral("model-a"));
    EXPECT_EQ(withFamily.matchedTemplateFamily(), QStringLiteral("user_template"));
    EXPECT_EQ(withFamily.rewriteBehavior(), QStringLiteral("cloudCleanup"));
    EXPECT_EQ(withFamily.decisionID(), original.decisionID());

    const Decision off(fieldsWith(std::nullopt, std::nullopt, QStringLiteral("off")));
    EXPECT_EQ(off.updating(QStringLiteral("sys_cleanup"), std::nullopt).rewriteBackendIntent(), std::nullopt);
}

TEST(DecisionTest, DecisionsForTheSameAppAtDifferentTimesDiffer)
{
    const auto fields = fieldsWith(std::nullopt, std::nullopt);
    auto later = fields;
    later.decisionID = QUuid::createUuid();
    EXPECT_NE(Decision(fields), Decision(later));
    EXPECT_EQ(Decision(fields), Decision(fields));
}

TEST(DecisionTest, StableKeyOfTheActiveApp)
{
    auto fields = fieldsWith(std::nullopt, std::nullopt);
    fields.activeApp.bundleIdentifier = QStringLiteral("  Org.Example.WRITER \n");
    EXPECT_EQ(Decision(fields).activeAppStableKey(), QStringLiteral("bundle:org.example.writer"));

    fields.activeApp.bundleIdentifier = QStringLiteral("   ");
    fields.activeApp.detectionStatus = ActiveAppDetectionStatus::unresolved;
    EXPECT_EQ(Decision(fields).activeAppStableKey(), QStringLiteral("unresolved"));

    fields.activeApp.detectionStatus = ActiveAppDetectionStatus::degradedAXUnavailable;
    fields.activeApp.appDisplayName = QStringLiteral("  ");
    EXPECT_EQ(Decision(fields).activeAppStableKey(), QStringLiteral("name:unknown"));
    fields.activeApp.appDisplayName = QStringLiteral(" Big Writer ");
    EXPECT_EQ(Decision(fields).activeAppStableKey(), QStringLiteral("name:big writer"));
    EXPECT_EQ(Decision(fields).activeAppDisplayName(), QStringLiteral(" Big Writer "));
}

} // namespace
