#include "Services/Audio/Capture/CaptureState.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct StateCase {
    CaptureState state;
    const char *name;
    bool isIdle;
    bool isCapturing;
    bool canStop;
};

class CaptureStateTest : public ::testing::TestWithParam<StateCase> { };

TEST_P(CaptureStateTest, DerivedProperties)
{
    const StateCase &c = GetParam();
    EXPECT_EQ(c.state.name(), QString::fromLatin1(c.name));
    EXPECT_EQ(c.state.isIdle(), c.isIdle) << c.name;
    EXPECT_EQ(c.state.isCapturing(), c.isCapturing) << c.name;
    EXPECT_EQ(c.state.canStop(), c.canStop) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureStateTest,
    ::testing::Values(StateCase {CaptureState::idle(), "idle", true, false, false},
        StateCase {CaptureState::starting(), "starting", false, false, true},
        StateCase {CaptureState::recording(), "recording", false, true, true},
        StateCase {CaptureState::pausing(), "pausing", false, true, false},
        StateCase {CaptureState::paused(), "paused", false, true, true},
        StateCase {CaptureState::stopping(), "stopping", false, false, true},
        StateCase {
            CaptureState::failed(CaptureError::unknown(QStringLiteral("x"))), "error", false, false, true}));

TEST(CaptureStateEqualityTest, ErrorStatesCompareTheirErrors)
{
    EXPECT_NE(CaptureState::failed(CaptureError::unknown(QStringLiteral("a"))),
        CaptureState::failed(CaptureError::unknown(QStringLiteral("b"))));
    EXPECT_EQ(CaptureState::failed(CaptureError::noInputDevice()),
        CaptureState::failed(CaptureError::noInputDevice()));
    EXPECT_NE(CaptureState::recording(), CaptureState::paused());
}

TEST(CaptureErrorTest, DescriptionsAndEquality)
{
    const CaptureError preferred = CaptureError::preferredInputUnavailable(
        QStringLiteral("usb-123"), QStringLiteral("device unplugged"));
    EXPECT_EQ(
        preferred.errorDescription(), QStringLiteral("Preferred input device unavailable: device unplugged"));
    EXPECT_FALSE(preferred.errorDescription().contains(QStringLiteral("usb-123")));
    EXPECT_NE(preferred,
        CaptureError::preferredInputUnavailable(QStringLiteral("other"), QStringLiteral("device unplugged")));

    EXPECT_EQ(CaptureError::segmentWriteFailed(QStringLiteral("x")).errorDescription(),
        QStringLiteral("Segment write failed: x"));
    EXPECT_EQ(CaptureError::manifestWriteFailed(QStringLiteral("x")).errorDescription(),
        QStringLiteral("Manifest write failed: x"));
    EXPECT_EQ(CaptureError::engineStartFailed(QStringLiteral("x")).errorDescription(),
        QStringLiteral("Audio engine failed to start: x"));
    EXPECT_EQ(
        CaptureError::notAuthorized().errorDescription(), QStringLiteral("Microphone access not authorized"));
    EXPECT_EQ(
        CaptureError::backpressureOverflow().errorDescription(), QStringLiteral("Audio buffer overflow"));
}

TEST(CaptureErrorTest, ZeroFrameSegmentIsRecognisedExactly)
{
    EXPECT_TRUE(
        CaptureError::segmentWriteFailed(QStringLiteral("Segment has zero frames")).isZeroFrameSegment());
    EXPECT_FALSE(
        CaptureError::segmentWriteFailed(QStringLiteral("Segment has zero frames.")).isZeroFrameSegment());
    EXPECT_FALSE(
        CaptureError::manifestWriteFailed(QStringLiteral("Segment has zero frames")).isZeroFrameSegment());
}

} // namespace
