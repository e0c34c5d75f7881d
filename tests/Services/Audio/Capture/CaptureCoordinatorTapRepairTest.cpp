#include "CaptureCoordinatorFixture.h"

#include "Support/Async/ManualClock.h"

namespace murmelo {
namespace {

using Kind = CaptureState::Kind;
using CaptureCoordinatorTapRepairTest = CaptureCoordinatorTest;

// At most two repairs start in the ten seconds after the first one; the window
// is anchored there and does not slide.
TEST_F(CaptureCoordinatorTapRepairTest, TheGateAllowsTwoRepairsInTenSeconds)
{
    ManualClock clock;
    make(CaptureConfig::defaults(), nullptr, &clock);
    ASSERT_TRUE(start());
    struct Step {
        int atMs;
        bool repairs;
        qint64 countAfter;
    };
    int elapsed = 0;
    for (const Step &step :
        {Step {0, true, 1}, Step {9000, true, 2}, Step {10000, false, 2}, Step {11000, true, 1}}) {
        SCOPED_TRACE(step.atMs);
        clock.advance(std::chrono::milliseconds(step.atMs - elapsed));
        elapsed = step.atMs;
        const int opens = input->openCount();
        QCoro::waitFor(coordinator->requestTapRepair(QStringLiteral("tap_stalled")));
        EXPECT_EQ(input->openCount(), opens + (step.repairs ? 1 : 0));
        EXPECT_EQ(coordinator->tapRepairCount(), step.countAfter);
        EXPECT_EQ(coordinator->state().kind, Kind::recording);
        EXPECT_TRUE(input->isRunning());
    }
    EXPECT_TRUE(stop());
}

// The check leaves a stalled tap alone in the first second of a session and for
// 0.6 s after a configuration change; a tap that never ran is no stall.
TEST_F(CaptureCoordinatorTapRepairTest, TheHealthCheckWaitsOutItsGraceWindows)
{
    ManualClock clock;
    make(CaptureConfig::defaults(), nullptr, &clock);
    ASSERT_TRUE(start());
    const int opens = input->openCount();
    clock.advance(std::chrono::seconds(2));
    QCoro::waitFor(coordinator->checkTapHealth());
    EXPECT_EQ(input->openCount(), opens) << "no buffer yet: not a stall";
    EXPECT_TRUE(stop());

    ASSERT_TRUE(start());
    const int restarted = input->openCount();
    input->play({FakeAudioInput::Step::tone(440, 0.3f, 4800)});
    QTest::qWait(800); // the last buffer is older than the stall threshold (the graph's own clock)
    clock.advance(std::chrono::milliseconds(999));
    QCoro::waitFor(coordinator->checkTapHealth());
    EXPECT_EQ(input->openCount(), restarted) << "inside the start grace";
    clock.advance(std::chrono::milliseconds(1));
    QCoro::waitFor(coordinator->checkTapHealth());
    EXPECT_EQ(input->openCount(), restarted + 1) << "from 1.0 s on the stall is repaired";
    EXPECT_EQ(coordinator->tapRepairCount(), 1);
    EXPECT_TRUE(stop());
}

TEST_F(CaptureCoordinatorTapRepairTest, AStalledTapIsRebuiltByTheMonitorWithNoSampleLost)
{
    CategoryLog log(QStringLiteral("audio"));
    FakeSystemLog systemLog;
    Logger::setRoutingForTesting({&log, &systemLog, nullptr});
    make();
    ASSERT_TRUE(start());
    const int opens = input->openCount();
    input->play({FakeAudioInput::Step::tone(440, 0.4f, 9600)});
    // No buffer for more than the stall threshold, past the start grace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->openCount() == opens + 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isRunning(); }));
    QTest::qWait(50);
    input->play({FakeAudioInput::Step::tone(660, 0.4f, 4800)});
    QTest::qWait(100);
    const auto result = stop();
    Logger::setRoutingForTesting({});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->segments.size(), 2);
    EXPECT_EQ(result->segments[0].frames, 9600);
    EXPECT_EQ(result->segments[1].frames, 4800);
    EXPECT_FALSE(log.lines().filter(QStringLiteral("Tap health: stalled (")).isEmpty());
    EXPECT_FALSE(log.lines().filter(QStringLiteral("Tap repair complete")).isEmpty());
    EXPECT_FALSE(input->isRunning());
}

TEST_F(CaptureCoordinatorTapRepairTest, ARepairWhoseInputCannotStartEndsInError)
{
    make();
    ASSERT_TRUE(start());
    recordOneSegmentOfAudio();
    input->failOpen(
        AudioInputStreamError::failed(QStringLiteral("connect_stream"), -2, QStringLiteral("refused")));
    QCoro::waitFor(coordinator->requestTapRepair(QStringLiteral("tap_missing")));
    ASSERT_EQ(coordinator->state().kind, Kind::error);
    EXPECT_EQ(coordinator->state().error->kind, CaptureError::Kind::engineStartFailed);
    EXPECT_TRUE(coordinator->state().error->errorDescription().contains(
        QStringLiteral("tap_repair_restart_failed: ")));
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->segments.size(), 1);
    EXPECT_EQ(result->segments[0].frames, 4800);
    EXPECT_FALSE(input->isRunning());
}

TEST_F(CaptureCoordinatorTapRepairTest, AStopDuringARepairLeavesTheInputClosed)
{
    make();
    ASSERT_TRUE(start());
    recordOneSegmentOfAudio();
    input->holdOpens(true);
    auto repair = coordinator->requestTapRepair(QStringLiteral("tap_stalled"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isOpenWaiting(); }));
    std::thread([device = input] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        device->holdOpens(false);
    }).detach();
    const auto result = stop();
    QCoro::waitFor(std::move(repair));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->segments.size(), 1);
    EXPECT_EQ(coordinator->state().kind, Kind::idle);
    QTest::qWait(50);
    EXPECT_FALSE(input->isRunning());
}

} // namespace
} // namespace murmelo
