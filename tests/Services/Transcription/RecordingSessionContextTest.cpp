#include "Services/Transcription/RecordingSessionContext.h"
#include "Services/Transcription/RecordingStopFinalizationResult.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using K = TranscriptionState::Kind;
const TranscriptionState starting = TranscriptionState::make(K::startingRecording);
const TranscriptionState recording = TranscriptionState::make(K::recording);
const TranscriptionState ready = TranscriptionState::make(K::ready);
const CaptureState captureIdle = CaptureState::idle();
const CaptureState captureRecording = CaptureState::recording();
const std::optional<QString> s = QStringLiteral("s1");
const std::optional<QString> other = QStringLiteral("s2");
const std::optional<QString> none;

TEST(RecordingSessionContext, StartTokensSupersedeEachOther)
{
    RecordingSessionContext context;
    EXPECT_FALSE(context.isActive());
    EXPECT_FALSE(context.phase.startToken());
    const QUuid first = context.beginStart(false, false);
    const QUuid second = context.beginStart(true, false);
    EXPECT_NE(first, second);
    EXPECT_FALSE(context.isCurrentStart(first));
    EXPECT_FALSE(context.beginCapture(first, s));
    EXPECT_FALSE(context.beginCapture(second, none));
    EXPECT_EQ(context.phase, RecordingSessionContext::Phase::starting(second));
    EXPECT_EQ(context.beginCapture(second, s), s);
    EXPECT_TRUE(context.matchesSession(s));
    EXPECT_FALSE(context.matchesSession(none));
}

TEST(RecordingSessionContext, StopAcceptanceTable)
{
    RecordingSessionContext context;
    context.phase = RecordingSessionContext::Phase::capturing(*s);
    EXPECT_FALSE(context.beginStop(s, ready, captureRecording, s));
    EXPECT_EQ(context.beginStop(s, recording, captureRecording, s), s);
    EXPECT_EQ(context.phase, RecordingSessionContext::Phase::stopping(*s));
    EXPECT_EQ(context.beginStop(s, recording, captureRecording, s), s) << "a repeated stop is accepted again";
    EXPECT_EQ(context.phase, RecordingSessionContext::Phase::stopping(*s));

    RecordingSessionContext early;
    early.beginStart(false, false);
    EXPECT_FALSE(early.beginStop(s, starting, captureIdle, s));
    EXPECT_EQ(early.beginStop(s, starting, captureRecording, s), s);
    EXPECT_EQ(early.phase, RecordingSessionContext::Phase::stopping(*s));
}

TEST(RecordingSessionContext, EventsResultsAndResets)
{
    RecordingSessionContext context;
    EXPECT_TRUE(context.acceptsCaptureEvent(none, ready, captureIdle, none));
    EXPECT_FALSE(context.acceptsCaptureEvent(s, ready, captureIdle, none));
    context.shortcutMode = RecordingSessionContext::ShortcutMode::hold;
    context.phase = RecordingSessionContext::Phase::capturing(*s);
    EXPECT_TRUE(context.acceptsCaptureEvent(s, recording, captureRecording, s));
    EXPECT_FALSE(context.acceptsCaptureEvent(other, recording, captureRecording, s));

    context.beginProcessing(s);
    EXPECT_TRUE(context.acceptsPipelineResult(s, none));
    EXPECT_FALSE(context.acceptsPipelineResult(s, other));
    context.resetIfCurrent(std::nullopt, other);
    EXPECT_TRUE(context.isActive());
    context.resetIfCurrent(std::nullopt, s);
    EXPECT_FALSE(context.isActive());
    EXPECT_TRUE(context.isHoldMode()) << "reset leaves the shortcut mode";

    context.beginProcessing(std::nullopt);
    EXPECT_FALSE(context.matchesSession(s));
    context.resetIfCurrent(std::nullopt, s);
    EXPECT_TRUE(context.isActive());
    context.resetIfCurrent(std::nullopt, std::nullopt);
    EXPECT_FALSE(context.isActive());

    const QUuid token = context.beginStart(false, true);
    context.phase = RecordingSessionContext::Phase::capturing(*s);
    context.resetIfCurrent(token, std::nullopt);
    EXPECT_TRUE(context.isActive()) << "a token does not reset a capturing phase";
}

TEST(StopFinalizationResult, NestedEquality)
{
    using R = RecordingStopFinalizationResult;
    EXPECT_EQ(R::Action::plainCancellation(true), R::Action::plainCancellation(true));
    EXPECT_NE(R::Action::plainCancellation(true), R::Action::plainCancellation(false));
    EXPECT_NE(R::Action::plainCancellation(false), R::Action::diagnosticCancellation());
    R::CompletionRequest a {"t", std::nullopt, "local_neural_audio", std::nullopt, R::CompletionKind::normal};
    R::CompletionRequest b = a;
    b.speakerLabeledTranscriptText = QString();
    EXPECT_NE(a, b);
    EXPECT_EQ(a, R::CompletionRequest(a));
    EXPECT_NE((R::ArtifactCleanup {"s", "/a"}), (R::ArtifactCleanup {"s", "/b"}));
}

} // namespace
} // namespace murmelo
