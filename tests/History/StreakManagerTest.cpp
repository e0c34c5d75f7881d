#include "History/StreakManager.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Support/Async/ManualClock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

const QTimeZone tokyo("Asia/Tokyo");

class StreakManagerTest : public ::testing::Test {
protected:
    void SetUp() override { setLocal(QDate(2026, 5, 1), QTime(10, 0)); }

    void setLocal(const QDate &date, const QTime &time)
    {
        clock.setNow(QDateTime(date, time, tokyo).toUTC());
    }
    void nextDay(int days = 1) { clock.setNow(clock.now().addDays(days)); }

    std::unique_ptr<StreakManager> start()
    {
        StreakManager::Environment environment;
        environment.defaults = defaults;
        environment.clock = &clock;
        environment.systemTimeZone = [this] { return systemZone; };
        return std::make_unique<StreakManager>(environment);
    }

    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    ManualClock clock;
    QTimeZone systemZone = tokyo;
};

} // namespace

TEST_F(StreakManagerTest, FirstDaySameDayAndRestart)
{
    defaults->seed(StreakManager::Keys::longestStreak, qint64(4));
    auto manager = start();
    EXPECT_EQ(defaults->stringValue(StreakManager::Keys::streakTimeZoneID), "Asia/Tokyo");
    QSignalSpy milestones(manager.get(), &StreakManager::streakMilestoneReached);
    manager->recordActivity();
    EXPECT_EQ(manager->currentStreak(), 1);
    EXPECT_EQ(manager->longestStreak(), 4);
    EXPECT_EQ(manager->lastActiveDate(), QDateTime(QDate(2026, 5, 1), QTime(0, 0), tokyo).toUTC());
    EXPECT_TRUE(manager->isActiveToday());

    defaults->clearWrites();
    setLocal(QDate(2026, 5, 1), QTime(23, 59));
    manager->recordActivity();
    EXPECT_TRUE(defaults->writes().empty());
    EXPECT_EQ(milestones.count(), 0);

    auto restarted = start();
    EXPECT_EQ(restarted->currentStreak(), 1);
    EXPECT_EQ(restarted->lastActiveDate(), manager->lastActiveDate());
}

TEST_F(StreakManagerTest, SevenDaysPostTheMilestoneOnce)
{
    auto manager = start();
    QSignalSpy milestones(manager.get(), &StreakManager::streakMilestoneReached);
    for (int day = 0; day < 8; ++day) {
        manager->recordActivity();
        nextDay();
    }
    EXPECT_EQ(manager->currentStreak(), 8);
    ASSERT_EQ(milestones.count(), 1);
    EXPECT_EQ(milestones.at(0).at(0).toInt(), 7);
}

TEST_F(StreakManagerTest, GapsWithAndWithoutTheFrozenFlag)
{
    {
        // Running across a missed day: no re-check, so the streak restarts.
        auto manager = start();
        manager->recordActivity();
        nextDay();
        manager->recordActivity();
        nextDay(2);
        manager->recordActivity();
        EXPECT_EQ(manager->currentStreak(), 1);
        EXPECT_EQ(manager->longestStreak(), 2);
        EXPECT_FALSE(manager->streakFrozen());
    }
    defaults = std::make_shared<FakeUserDefaults>();
    {
        auto manager = start();
        manager->recordActivity();
        nextDay();
        manager->recordActivity();
    }
    nextDay(2);
    {
        // Started the day after a missed day: the streak is held and continues.
        auto manager = start();
        EXPECT_TRUE(manager->streakFrozen());
        manager->recordActivity();
        EXPECT_EQ(manager->currentStreak(), 3);
        EXPECT_FALSE(manager->streakFrozen());
    }
    nextDay(3);
    {
        // Three days: reset at start, saved.
        auto manager = start();
        EXPECT_EQ(manager->currentStreak(), 0);
        EXPECT_EQ(defaults->integerValue(StreakManager::Keys::currentStreak), 0);
        manager->recordActivity();
        EXPECT_EQ(manager->currentStreak(), 1);
        EXPECT_EQ(manager->longestStreak(), 3);
    }
}

TEST_F(StreakManagerTest, ClockSetBackRestartsAtToday)
{
    auto manager = start();
    manager->recordActivity();
    nextDay();
    manager->recordActivity();
    EXPECT_EQ(manager->currentStreak(), 2);
    setLocal(QDate(2026, 4, 20), QTime(9, 0));
    manager->recordActivity();
    EXPECT_EQ(manager->currentStreak(), 1);
    EXPECT_EQ(manager->longestStreak(), 2);
    EXPECT_EQ(manager->lastActiveDate(), QDateTime(QDate(2026, 4, 20), QTime(0, 0), tokyo).toUTC());
}

TEST_F(StreakManagerTest, StoredZoneKeepsDayBoundariesAndInvalidZoneIsReplaced)
{
    defaults->seed(StreakManager::Keys::streakTimeZoneID, QStringLiteral("Not/AZone"));
    systemZone = QTimeZone("America/Los_Angeles");
    auto replaced = start();
    EXPECT_EQ(defaults->stringValue(StreakManager::Keys::streakTimeZoneID), "America/Los_Angeles");

    defaults = std::make_shared<FakeUserDefaults>();
    systemZone = tokyo;
    auto manager = start();
    setLocal(QDate(2026, 5, 1), QTime(22, 0));
    manager->recordActivity();
    // The system moves to Los Angeles; the streak day stays Tokyo's, so 01:00 the
    // next Tokyo day counts as the next day even though it is still the 1st in LA.
    systemZone = QTimeZone("America/Los_Angeles");
    setLocal(QDate(2026, 5, 2), QTime(1, 0));
    manager->recordActivity();
    EXPECT_EQ(manager->currentStreak(), 2);

    // A zone removed while running is written again at the next activity.
    defaults->remove(StreakManager::Keys::streakTimeZoneID);
    nextDay();
    manager->recordActivity();
    EXPECT_EQ(defaults->stringValue(StreakManager::Keys::streakTimeZoneID), "America/Los_Angeles");
}

TEST_F(StreakManagerTest, ResetClearsEverything)
{
    auto manager = start();
    manager->recordActivity();
    manager->resetStreak();
    EXPECT_EQ(manager->currentStreak(), 0);
    EXPECT_EQ(manager->longestStreak(), 0);
    EXPECT_FALSE(manager->lastActiveDate());
    EXPECT_FALSE(defaults->contains(StreakManager::Keys::lastActiveDate));
}
