#include "Support/ActiveAppDetectionOutcome.h"
#include "Support/ActiveAppInfo.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

ActiveAppInfo sampleInfo()
{
    return ActiveAppInfo {
        .category = DestinationCategory::browser,
        .subcategory = DestinationSubcategory::gecko,
        .telemetryName = QStringLiteral("Firefox"),
        .appDisplayName = QStringLiteral("Firefox"),
        .bundleIdentifier = QStringLiteral("org.mozilla.firefox"),
        .processIdentifier = 4242,
        .windowTitle = QStringLiteral("Start page"),
        .detectionSource = ActiveAppDetectionSource::workspacePlusAXPlusWindow,
        .detectionStatus = ActiveAppDetectionStatus::confirmed,
    };
}

TEST(DestinationModelTest, RawValuesAreTheStoredForms)
{
    EXPECT_EQ(enumAllStrings<DestinationCategory>(),
        (QStringList {"code_editor", "browser", "communication", "productivity", "other"}));
    const QStringList subcategories = enumAllStrings<DestinationSubcategory>();
    ASSERT_EQ(subcategories.size(), 37);
    EXPECT_EQ(subcategories.at(14), QStringLiteral("databases"));
    EXPECT_EQ(subcategories.at(29), QStringLiteral("database"));
    EXPECT_EQ(subcategories.at(31), QStringLiteral("unknown"));
    EXPECT_EQ(subcategories.last(), QStringLiteral("browser_social"));
    EXPECT_EQ(QSet<QString>(subcategories.begin(), subcategories.end()).size(), 37);
    EXPECT_EQ(enumToString(DestinationSubcategory::videoMeeting), QStringLiteral("video_meeting"));
    EXPECT_EQ(enumAllStrings<ActiveAppDetectionSource>(),
        (QStringList {"workspace_only", "workspace_plus_ax", "workspace_plus_ax_plus_window"}));
    EXPECT_EQ(enumAllStrings<ActiveAppDetectionStatus>(),
        (QStringList {"confirmed", "degraded_ax_unavailable", "degraded_focus_mismatch", "unresolved"}));
}

TEST(DestinationModelTest, RawValuesAreReadBackExactlyOrNotAtAll)
{
    EXPECT_EQ(enumFromString<DestinationCategory>(u"code_editor"), DestinationCategory::codeEditor);
    EXPECT_EQ(enumFromString<DestinationSubcategory>(u"email_client"), DestinationSubcategory::emailClient);
    EXPECT_FALSE(enumFromString<DestinationCategory>(u"Browser"));
    EXPECT_FALSE(enumFromString<DestinationCategory>(u" browser"));
    EXPECT_FALSE(enumFromString<DestinationSubcategory>(u"videoMeeting"));
}

TEST(DestinationModelTest, DetectionValuesDecodeOnlyFromTheirRawValues)
{
    EXPECT_EQ(toJson(ActiveAppDetectionStatus::degradedFocusMismatch), QJsonValue("degraded_focus_mismatch"));
    EXPECT_EQ(activeAppDetectionStatusFromJson(QJsonValue("unresolved")).value(),
        ActiveAppDetectionStatus::unresolved);
    EXPECT_EQ(activeAppDetectionSourceFromJson(QJsonValue("workspace_plus_ax")).value(),
        ActiveAppDetectionSource::workspacePlusAX);

    const auto corrupted = activeAppDetectionStatusFromJson(QJsonValue("degraded"));
    ASSERT_FALSE(corrupted);
    EXPECT_EQ(corrupted.error().kind, DecodingErrorKind::dataCorrupted);
    EXPECT_TRUE(corrupted.error().message.contains(QStringLiteral("degraded")));

    const auto wrongType = activeAppDetectionSourceFromJson(QJsonValue(3));
    ASSERT_FALSE(wrongType);
    EXPECT_EQ(wrongType.error().kind, DecodingErrorKind::typeMismatch);
}

TEST(DestinationModelTest, EnumerationsHashByRawValue)
{
    EXPECT_EQ(qHash(DestinationCategory::browser, 7), qHash(QStringLiteral("browser"), 7));
    EXPECT_EQ(qHash(ActiveAppDetectionStatus::confirmed, 7), qHash(QStringLiteral("confirmed"), 7));
}

struct StableKeyCase {
    const char *label;
    std::optional<QString> bundleIdentifier;
    QString appDisplayName;
    ActiveAppDetectionStatus status;
    QString expectedKey;
};

class DestinationStableKeyTest : public ::testing::TestWithParam<StableKeyCase> { };

TEST_P(DestinationStableKeyTest, FirstApplicableRuleGivesTheKey)
{
    const StableKeyCase &c = GetParam();
    ActiveAppInfo info = sampleInfo();
    info.bundleIdentifier = c.bundleIdentifier;
    info.appDisplayName = c.appDisplayName;
    info.detectionStatus = c.status;
    EXPECT_EQ(info.stableKey(), c.expectedKey) << c.label;
}

using St = ActiveAppDetectionStatus;

INSTANTIATE_TEST_SUITE_P(Cases, DestinationStableKeyTest,
    ::testing::Values(
        StableKeyCase {"identifier trimmed and lowered", QStringLiteral("  Org.Mozilla.Firefox \n"),
            QStringLiteral("Firefox"), St::confirmed, QStringLiteral("bundle:org.mozilla.firefox")},
        StableKeyCase {"identifier decides even when unresolved", QStringLiteral("code"), QString(),
            St::unresolved, QStringLiteral("bundle:code")},
        StableKeyCase {"blank identifier, unresolved", QStringLiteral("   "), QStringLiteral("Xterm"),
            St::unresolved, QStringLiteral("unresolved")},
        StableKeyCase {"blank identifier falls to the name", QStringLiteral(" \t"),
            QStringLiteral("  XTerm "), St::degradedFocusMismatch, QStringLiteral("name:xterm")},
        StableKeyCase {"no identifier, blank name", std::nullopt, QStringLiteral("  "), St::confirmed,
            QStringLiteral("name:unknown")}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(DestinationModelTest, BundleIdentifierFieldKeepsWhatTheSystemReported)
{
    ActiveAppInfo info = sampleInfo();
    info.bundleIdentifier = QStringLiteral(" Org.Mozilla.Firefox ");
    EXPECT_EQ(info.bundleIdentifier, QStringLiteral(" Org.Mozilla.Firefox "));
    EXPECT_EQ(info.normalizedBundleIdentifier(), QStringLiteral("org.mozilla.firefox"));
}

TEST(DestinationModelTest, OutcomeReportsSuccessForConfirmedAndTheRawValueOtherwise)
{
    ActiveAppInfo info = sampleInfo();
    EXPECT_EQ(enumToString(info.detectionStatus), QStringLiteral("confirmed"));
    EXPECT_EQ(info.destinationOutcome(), QStringLiteral("success"));
    for (auto status : {St::degradedAXUnavailable, St::degradedFocusMismatch, St::unresolved}) {
        info.detectionStatus = status;
        EXPECT_EQ(info.destinationOutcome(), enumToString(status));
    }
}

TEST(DestinationModelTest, EqualityComparesEveryFieldAndOptionalPresence)
{
    const ActiveAppInfo info = sampleInfo();
    EXPECT_EQ(info, sampleInfo());

    ActiveAppInfo unknownSubcategory = info;
    unknownSubcategory.subcategory = DestinationSubcategory::unknown;
    ActiveAppInfo noSubcategory = info;
    noSubcategory.subcategory = std::nullopt;
    EXPECT_NE(unknownSubcategory, noSubcategory);

    ActiveAppInfo noTitle = info;
    noTitle.windowTitle = std::nullopt;
    EXPECT_NE(info, noTitle);

    ActiveAppInfo otherProcess = info;
    otherProcess.processIdentifier = 1;
    EXPECT_NE(info, otherProcess);

    EXPECT_EQ(ActiveAppDetectionOutcome::success(info), ActiveAppDetectionOutcome::success(sampleInfo()));
    EXPECT_NE(ActiveAppDetectionOutcome::success(info), ActiveAppDetectionOutcome::unavailable());
    EXPECT_FALSE(ActiveAppDetectionOutcome::unavailable().info());
}

} // namespace
