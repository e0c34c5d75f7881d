#include "UI/Overlay/StatusOverlayPresentationState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace murmelo;
using Kind = TranscriptionState::Kind;
using Layout = StatusOverlayLayout;
using Visual = Layout::WaveformVisualState;

TEST(StatusOverlayLayoutTest, WindowSizeAndInteractiveRegions)
{
    EXPECT_EQ(Layout::windowSize(1.0), QSizeF(174, 65));
    EXPECT_NEAR(Layout::windowSize(1.3).width(), 226.2, 1e-9);
    EXPECT_NEAR(Layout::windowSize(1.3).height(), 84.5, 1e-9);
    EXPECT_EQ(Layout::baseInteractiveBounds(true, true, false), QRectF(0, 0, 174, 65));
    EXPECT_EQ(Layout::baseInteractiveBounds(false, false, false), QRectF(6, 0, 162, 45.5));
    EXPECT_EQ(Layout::baseInteractiveBounds(false, true, false), QRectF(49, 0, 76, 45.5));
    EXPECT_EQ(Layout::baseInteractiveBounds(false, true, true), QRectF(27, 0, 120, 45.5));
    const QRectF collapsed = Layout::interactiveBounds({}, false, false, 1.3);
    EXPECT_NEAR(collapsed.x(), 83.2, 1e-9);
    EXPECT_NEAR(collapsed.width(), 44.2, 1e-9);
    EXPECT_NEAR(collapsed.height(), 31.85, 1e-9);
    EXPECT_EQ(Layout::openIdleMenuHoverZone({146, 24.5}), QRectF(-10, -10, 166, 44.5));
}

TEST(StatusOverlayLayoutTest, DisplayStateTable)
{
    struct Case {
        const char *name;
        Layout::DisplayInputs in;
        Layout::DisplayState expected;
    } cases[] = {
        {"idle", {.state = Kind::recording}, {}},
        {"mode alone shows no label", {.recordingModeEnabled = true, .state = Kind::recording}, {}},
        {"intent while starting", {.recordingIntentVisible = true, .state = Kind::startingRecording},
            {true, true, Visual::waitingForRecording, false, false, false}},
        {"recording", {.recordingIntentVisible = true, .state = Kind::recording},
            {true, true, Visual::recordingReady, true, false, false}},
        {"capturing while starting",
            {.recordingIntentVisible = true, .state = Kind::startingRecording, .isRecording = true},
            {true, true, Visual::recordingReady, false, false, false}},
        {"silent input",
            {.recordingIntentVisible = true,
                .state = Kind::recording,
                .captureIssue = CaptureIssueCode::captureInputSilent},
            {true, true, Visual::warning, false, false, false}},
        {"no frames",
            {.recordingIntentVisible = true,
                .state = Kind::recording,
                .captureIssue = CaptureIssueCode::captureNoFrameAdvancement},
            {true, true, Visual::warning, false, false, false}},
        {"other issue",
            {.recordingIntentVisible = true,
                .state = Kind::recording,
                .captureIssue = CaptureIssueCode::captureLowInput},
            {true, true, Visual::recordingReady, true, false, false}},
        {"hover shows controls",
            {.recordingIntentVisible = true, .state = Kind::recording, .recordingHover = true},
            {true, false, std::nullopt, false, true, true}},
        {"paused shows controls", {.recordingIntentVisible = true, .state = Kind::pausedRecording},
            {true, false, std::nullopt, false, true, true}},
        {"confirming",
            {.recordingIntentVisible = true, .state = Kind::recording, .deleteConfirmationVisible = true},
            {true, false, std::nullopt, false, true, true}},
        {"hover while processing shows no controls",
            {.recordingIntentVisible = true, .state = Kind::processing, .recordingHover = true},
            {true, true, Visual::waitingForRecording, false, false, false}},
        {"loader", {.processingActive = true, .processingViewShown = true, .state = Kind::processing},
            {true, false, std::nullopt, false, false, false}},
        {"mode label with intent",
            {.recordingIntentVisible = true, .recordingModeEnabled = true, .state = Kind::recording},
            {true, true, Visual::recordingReady, true, false, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Layout::displayState(c.in), c.expected) << c.name;
}

TEST(StatusOverlayPresentationStateTest, StartsEmptyAndAnnouncesEveryAssignment)
{
    StatusOverlayPresentationState state;
    EXPECT_FALSE(state.isVisible());
    EXPECT_FALSE(state.recordingIntentVisible());
    EXPECT_FALSE(state.showProcessingIndicator());
    EXPECT_FALSE(state.transientStatusMessage());
    EXPECT_FALSE(state.interactiveBounds());
    EXPECT_EQ(state.accessPresentationScale(), 1.0);
    EXPECT_FALSE(state.usesComplimentaryRecordingPresentation());
    EXPECT_EQ(state.desiredWindowSize(), QSizeF(174, 65));

    QSignalSpy will(&state, &StatusOverlayPresentationState::objectWillChange);
    QSignalSpy visible(&state, &StatusOverlayPresentationState::isVisibleChanged);
    state.setIsVisible(false);
    state.setIsVisible(false);
    EXPECT_EQ(will.count(), 2);
    EXPECT_EQ(visible.count(), 2);
}
