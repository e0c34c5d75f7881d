#include "CaptureCoordinatorFixture.h"

#include "Platform/fakes/FakeSystemSleepMonitor.h"
#include "Platform/linux/LogindSleepMonitor.h"
#include "Services/Audio/Capture/CaptureSleepGuard.h"
#include "TestSupport/EventLoopWait.h"
#include "TestSupport/LogindManagerStub.h"
#include "TestSupport/PrivateSessionBus.h"

namespace murmelo {
namespace {

using Kind = CaptureState::Kind;

class CaptureCoordinatorSleepTest : public CaptureCoordinatorTest {
protected:
    void withoutDefaultInput()
    {
        AudioSystemSnapshot snapshot;
        snapshot.inputs.append(
            AudioEndpoint {QStringLiteral("mic-1"), QStringLiteral("Test Mic"), 1, 0, AudioFormat {rate, 1}});
        backend->setSnapshot(snapshot);
    }
};

// Against logind's interface on a private bus: the pause before sleep is finished
// before the delay is let go, and the wake continues in a new segment.
TEST_F(CaptureCoordinatorSleepTest, SleepPausesAndReleasesTheDelayAndWakeResumesIntoANewSegment)
{
    testing::PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << bus.failure().toStdString();
    testing::LogindManagerStub logind(bus.connect(QStringLiteral("logind")));
    ASSERT_TRUE(logind.publish());
    LogindSleepMonitor monitor(bus.connect(QStringLiteral("client")));
    make();
    CaptureSleepGuard guard(*coordinator, monitor);
    EXPECT_TRUE(testing::processEventsUntil([&] { return true; }));
    EXPECT_EQ(logind.heldInhibitors(), 0); // nothing records yet

    ASSERT_TRUE(start());
    ASSERT_TRUE(testing::processEventsUntil([&] { return logind.heldInhibitors() == 1; }));
    recordOneSegmentOfAudio();

    logind.prepareForSleep(true);
    ASSERT_TRUE(testing::processEventsUntil([&] { return coordinator->state().kind == Kind::paused; }));
    EXPECT_TRUE(coordinator->shouldResumeAfterWake());
    EXPECT_EQ(closedSegments, 1);
    EXPECT_FALSE(input->isRunning());
    EXPECT_TRUE(testing::processEventsUntil([&] { return logind.heldInhibitors() == 0; }));

    logind.prepareForSleep(false);
    ASSERT_TRUE(testing::processEventsUntil([&] { return coordinator->state().kind == Kind::recording; }));
    EXPECT_FALSE(coordinator->shouldResumeAfterWake());
    EXPECT_TRUE(testing::processEventsUntil([&] { return logind.heldInhibitors() == 1; }));
    EXPECT_TRUE(input->isRunning());
    EXPECT_EQ(input->play({FakeAudioInput::Step::tone(660, 0.3f, 7200)}), 7200);
    QTest::qWait(100);
    const auto result = stop();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->segments.size(), 2);
    EXPECT_EQ(result->segments[0].frames, 4800);
    EXPECT_EQ(result->segments[1].frames, 7200);
    EXPECT_TRUE(testing::processEventsUntil([&] { return logind.heldInhibitors() == 0; }));
}

TEST_F(CaptureCoordinatorSleepTest, ThreeRefusalsAfterWakeEndInError)
{
    make();
    ASSERT_TRUE(start());
    recordOneSegmentOfAudio();
    QCoro::waitFor(coordinator->handleWillSleep());
    ASSERT_EQ(coordinator->state().kind, Kind::paused);
    withoutDefaultInput();
    CategoryLog log(QStringLiteral("audio"));
    FakeSystemLog systemLog;
    Logger::setRoutingForTesting({&log, &systemLog, nullptr});
    QCoro::waitFor(coordinator->handleDidWake());
    Logger::setRoutingForTesting({});
    ASSERT_EQ(coordinator->state().kind, Kind::error);
    EXPECT_EQ(coordinator->state().error->kind, CaptureError::Kind::noInputDevice);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Resume after wake deferred")),
        (QStringList {
            QStringLiteral("Resume after wake deferred; audio devices still stabilizing (attempt 1/3)"),
            QStringLiteral("Resume after wake deferred; audio devices still stabilizing (attempt 2/3)")}));
    EXPECT_FALSE(input->isRunning());
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->segments.size(), 1);
}

TEST_F(CaptureCoordinatorSleepTest, AStopDuringADeferralEndsTheWakeQuietly)
{
    make();
    QList<CaptureError> errors;
    coordinator->onCaptureError = [&](std::optional<QString>, CaptureError error) { errors.append(error); };
    ASSERT_TRUE(start());
    recordOneSegmentOfAudio();
    QCoro::waitFor(coordinator->handleWillSleep());
    withoutDefaultInput();
    auto waking = coordinator->handleDidWake();
    QTest::qWait(100); // the first attempt was refused; the handler waits
    const auto result = stop();
    QCoro::waitFor(std::move(waking));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->segments.size(), 1);
    EXPECT_EQ(coordinator->state().kind, Kind::idle);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(input->isRunning());
}

TEST_F(CaptureCoordinatorSleepTest, ASessionPausedByTheUserIsNotResumedAtWake)
{
    make();
    ASSERT_TRUE(start());
    QCoro::waitFor(coordinator->pause());
    QCoro::waitFor(coordinator->handleWillSleep());
    EXPECT_FALSE(coordinator->shouldResumeAfterWake());
    QCoro::waitFor(coordinator->handleDidWake());
    EXPECT_EQ(coordinator->state().kind, Kind::paused);
    EXPECT_TRUE(stop());
}

TEST_F(CaptureCoordinatorSleepTest, AWakeDuringThePauseResumesOnceThePauseHasEnded)
{
    make();
    Scene scene;
    holdTheLastBlock(scene); // the pause before sleep is still writing when the machine wakes
    auto sleeping = coordinator->handleWillSleep();
    QTest::qWait(50);
    ASSERT_EQ(coordinator->state().kind, Kind::pausing);
    auto waking = coordinator->handleDidWake();
    QTest::qWait(50);
    EXPECT_EQ(coordinator->state().kind, Kind::pausing);
    scene.openGates();
    QCoro::waitFor(std::move(sleeping));
    QCoro::waitFor(std::move(waking));
    EXPECT_EQ(coordinator->state().kind, Kind::recording);
    EXPECT_TRUE(input->isRunning());
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->segments.size(), 1);
    EXPECT_EQ(result->segments[0].frames, 4800);
}

} // namespace
} // namespace murmelo
