#include "Cloud/RewriteInteractionState.h"

#include "Cloud/RecordingLimitsContract.h"

#include <QList>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

// --- limits and the rewrite interaction state -------------------------------------------

TEST(RecordingLimitsContractTest, CloudLiveLimit)
{
    EXPECT_EQ(RecordingLimitsContract::version, 1);
    EXPECT_EQ(RecordingLimitsContract::CloudLiveTranscription::maxRecordingSeconds / 60, 15);
    EXPECT_EQ(RecordingLimitsContract::CloudLiveTranscription::warningMessage(),
        QStringLiteral("Cloud transcription is limited to 15 minutes."));
}

TEST(RewriteInteractionStateTest, DerivationAndTexts)
{
    using A = RewriteInteractionState::CloudAvailability;
    using R = RewriteInteractionState::LocalRuntime;
    using Run = LocalRewriteRuntimeCase;
    struct Case {
        RewriteInteractionStateInputs inputs;
        A cloud;
        R local;
    };
    const QList<Case> cases = {
        {{false, false, true, false, false, Run::stopped}, A::blockedByPrivacyMode, R::notDownloaded},
        {{false, false, false, false, false, Run::running}, A::consentRequired, R::notDownloaded},
        {{false, true, false, false, false, Run::failed}, A::unavailable, R::notDownloaded},
        {{true, true, false, true, true, Run::running}, A::available, R::downloading},
        {{true, true, false, true, false, Run::stopped}, A::available, R::stopped},
        {{true, true, false, true, false, Run::starting}, A::available, R::starting},
        {{true, true, false, true, false, Run::running}, A::available, R::running},
        {{true, true, false, true, false, Run::failed}, A::available, R::failed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RewriteInteractionState::derive(c.inputs), (RewriteInteractionState {c.cloud, c.local}));

    EXPECT_EQ(RewriteInteractionState::displayText(A::unavailable), QStringLiteral("Unavailable"));
    EXPECT_EQ(RewriteInteractionState::displayText(A::consentRequired), QStringLiteral("Consent required"));
    EXPECT_EQ(RewriteInteractionState::displayText(A::blockedByPrivacyMode),
        QStringLiteral("Blocked by Privacy Mode"));
    EXPECT_EQ(
        RewriteInteractionState::displayText(R::stopped), QString::fromUtf8("Downloaded \xC2\xB7 Stopped"));
    EXPECT_EQ(RewriteInteractionState::displayText(R::notDownloaded), QStringLiteral("Not Downloaded"));
}

} // namespace
} // namespace murmelo
