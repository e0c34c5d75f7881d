#include "App/RouteFrame.h"

#include "TestSupport/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;
using murmelo::testing::TestEnvironment;
using namespace std::chrono_literals;

namespace {

// The helper program runs the real frame with the mode, route name and limit given.
struct FrameCase {
    const char *mode;
    const char *name;
    const char *limit;
    int exitCode;
    QByteArray standardOutput;
    std::chrono::milliseconds minimumRunTime;
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.mode << " " << c.name << " " << c.limit;
}

class RouteFrameProcessTest : public ::testing::TestWithParam<FrameCase> { };

TEST_P(RouteFrameProcessTest, EndsWithTheRouteOrTheWatchdog)
{
    const FrameCase &c = GetParam();
    QProcess process;
    QElapsedTimer elapsed;
    elapsed.start();
    process.start(TestEnvironment::programPath("murmelo-route-frame-helper"), {c.mode, c.name, c.limit});
    ASSERT_TRUE(process.waitForFinished(30000)) << "the frame did not end";
    const auto runTime = std::chrono::milliseconds(elapsed.elapsed());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), c.exitCode);
    EXPECT_EQ(process.readAllStandardOutput(), c.standardOutput);
    EXPECT_GE(runTime, c.minimumRunTime);
}

INSTANTIATE_TEST_SUITE_P(Frames, RouteFrameProcessTest,
    ::testing::Values(
        // A limit below one second still waits one second, but the line shows the limit.
        FrameCase {"task-hangs", "export-diagnostics", "0.4", 1,
            "CLI export-diagnostics timed out after 0s\n", 1000ms},
        FrameCase {
            "task-hangs", "perf-benchmark", "1.9", 1, "CLI perf-benchmark timed out after 1s\n", 1900ms},
        // The watchdog does not need the main thread.
        FrameCase {"task-blocks-main-thread", "startup-bootstrap-smoke", "1", 1,
            "CLI startup-bootstrap-smoke timed out after 1s\n", 1000ms},
        FrameCase {"direct-hangs", "native-itn-smoke", "0.2", 1, "CLI native-itn-smoke timed out after 0s\n",
            1000ms},
        // A body that returns without ending the process leaves the loop parked until the watchdog.
        FrameCase {"task-returns", "sentry-test", "1", 1, "CLI sentry-test timed out after 1s\n", 1000ms},
        // A route that ends first keeps its own status and lines.
        FrameCase {"task-finishes", "quick", "60", 0, "route-started\nroute-finished\n", 0ms}));

TEST(RouteFrameTest, TimeoutLineShowsTheLimitTruncated)
{
    EXPECT_EQ(RouteFrame::timeoutLine("export-diagnostics", 120),
        QStringLiteral("CLI export-diagnostics timed out after 120s"));
    EXPECT_EQ(RouteFrame::timeoutLine("x", 2.99), QStringLiteral("CLI x timed out after 2s"));
    EXPECT_EQ(RouteFrame::timeoutLine("x", 0.5), QStringLiteral("CLI x timed out after 0s"));
    EXPECT_EQ(RouteFrame::timeoutLine("%1", 900), QStringLiteral("CLI %1 timed out after 900s"));
}

TEST(RouteFrameTest, WatchdogWaitsAtLeastOneSecond)
{
    EXPECT_EQ(RouteFrame::watchdogWait(0.25), 1s);
    EXPECT_EQ(RouteFrame::watchdogWait(-3), 1s);
    EXPECT_EQ(RouteFrame::watchdogWait(std::nan("")), 1s);
    EXPECT_EQ(RouteFrame::watchdogWait(2.5), 2500ms);
    EXPECT_EQ(RouteFrame::watchdogWait(900), 900s);
}

} // namespace
