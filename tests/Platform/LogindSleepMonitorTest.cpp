#include "Platform/linux/LogindSleepMonitor.h"

#include "TestSupport/EventLoopWait.h"
#include "TestSupport/LogindManagerStub.h"
#include "TestSupport/PrivateSessionBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

class LogindSleepMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << bus.failure().toStdString();
        ASSERT_TRUE(logind.publish());
    }

    testing::PrivateSessionBus bus; // stands in for the system bus
    testing::LogindManagerStub logind {bus.connect(QStringLiteral("logind"))};
};

TEST_F(LogindSleepMonitorTest, ReportsSleepAndWakeAndHoldsADelayInhibitorUntilReleased)
{
    LogindSleepMonitor monitor(bus.connect(QStringLiteral("client")));
    ASSERT_TRUE(monitor.isConnected());
    QSignalSpy sleeps(&monitor, &SystemSleepMonitor::willSleep);
    QSignalSpy wakes(&monitor, &SystemSleepMonitor::didWake);

    monitor.holdSleepDelay();
    monitor.holdSleepDelay(); // one delay, however often asked for
    ASSERT_TRUE(testing::processEventsUntil([&] { return logind.heldInhibitors() == 1; }));
    ASSERT_EQ(logind.inhibitors().size(), 1u);
    EXPECT_EQ(logind.inhibitors()[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(logind.inhibitors()[0].mode, QStringLiteral("delay"));
    EXPECT_EQ(logind.inhibitors()[0].who, QStringLiteral("Murmelo"));

    logind.prepareForSleep(true);
    ASSERT_TRUE(testing::processEventsUntil([&] { return sleeps.size() == 1; }));
    monitor.releaseSleepDelay();
    EXPECT_EQ(logind.heldInhibitors(), 0);
    EXPECT_FALSE(monitor.isHoldingSleepDelay());

    logind.prepareForSleep(false);
    ASSERT_TRUE(testing::processEventsUntil([&] { return wakes.size() == 1; }));
    EXPECT_EQ(sleeps.size(), 1);
}

TEST_F(LogindSleepMonitorTest, AReleaseBeforeTheAnswerLeavesNothingHeld)
{
    LogindSleepMonitor monitor(bus.connect(QStringLiteral("client")));
    monitor.holdSleepDelay();
    monitor.releaseSleepDelay();
    ASSERT_TRUE(testing::processEventsUntil([&] { return logind.inhibitors().size() == 1; }));
    // The late answer's descriptor is closed at once.
    EXPECT_TRUE(testing::processEventsUntil([&] { return logind.heldInhibitors() == 0; }));
}

TEST_F(LogindSleepMonitorTest, ARefusedDelayIsReported)
{
    logind.setRefuseInhibit(true);
    LogindSleepMonitor monitor(bus.connect(QStringLiteral("client")));
    QSignalSpy refused(&monitor, &SystemSleepMonitor::sleepDelayRefused);
    monitor.holdSleepDelay();
    ASSERT_TRUE(testing::processEventsUntil([&] { return refused.size() == 1; }));
    EXPECT_EQ(logind.heldInhibitors(), 0);
}

} // namespace
} // namespace murmelo
