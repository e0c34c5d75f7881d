#include "Support/ThrottleGate.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Platform/linux/IniUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "Support/Async/ManualClock.h"
#include "TestSupport/TestEnvironment.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

namespace murmelo {
namespace {

// The gate's cache lives for the process, so every check uses a key of its own.
QString freshKey(const char *name)
{
    return QStringLiteral("Murmelo_Test_%1_%2")
        .arg(QLatin1String(name), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QDateTime localTime(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute, second), Qt::LocalTime);
}

enum class Rule { interval, oncePerDay };

struct Step {
    QDateTime now;
    Rule rule;
    double interval;
    bool expected;
};

struct Scenario {
    const char *name;
    std::optional<UserDefaults::Value> stored;
    std::vector<Step> steps;
};

const QDateTime t0 = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

QDateTime at(double seconds)
{
    return t0.addMSecs(qint64(seconds * 1000));
}

TEST(ThrottleGateTest, WindowBoundaries)
{
    const Scenario scenarios[] = {
        {"interval: 119 s closed, 120 s open, measured from the last opening", std::nullopt,
            {{at(0), Rule::interval, 120, true}, {at(119), Rule::interval, 120, false},
                {at(120), Rule::interval, 120, true}, {at(239.999), Rule::interval, 120, false},
                {at(240), Rule::interval, 120, true}}},
        {"checked every 60 s, opens at the first check 120 s after the opening", std::nullopt,
            {{at(0), Rule::interval, 120, true}, {at(60), Rule::interval, 120, false},
                {at(120), Rule::interval, 120, true}, {at(180), Rule::interval, 120, false}}},
        {"a stored time in the future keeps the gate closed until the clock passes it",
            UserDefaults::Value(at(300)),
            {{at(0), Rule::interval, 120, false}, {at(419), Rule::interval, 120, false},
                {at(420), Rule::interval, 120, true}}},
        {"a stored time one interval back opens", UserDefaults::Value(at(-120)),
            {{at(0), Rule::interval, 120, true}}},
        {"a stored time inside the window closes", UserDefaults::Value(at(-30)),
            {{at(0), Rule::interval, 120, false}}},
        {"text under the key counts as absent", UserDefaults::Value(QStringLiteral("2026-01-15T12:00:00Z")),
            {{at(0), Rule::interval, 120, true}, {at(1), Rule::interval, 120, false}}},
        {"a number under the key counts as absent", UserDefaults::Value(qint64(1'768'478'400)),
            {{at(0), Rule::interval, 120, true}}},
        {"an interval that is not a number opens", std::nullopt,
            {{at(0), Rule::interval, 120, true}, {at(1), Rule::interval, nan, true}}},
        {"a zero interval opens unless the clock went back", std::nullopt,
            {{at(0), Rule::interval, 0, true}, {at(0), Rule::interval, 0, true},
                {at(-1), Rule::interval, 0, false}}},
        {"a negative interval opens unless the clock went back by more than its size", std::nullopt,
            {{at(0), Rule::interval, -10, true}, {at(-5), Rule::interval, -10, true},
                {at(-20), Rule::interval, -10, false}}},
        {"once per day: 23:59 open, 23:59:30 closed, midnight open", std::nullopt,
            {{localTime(15, 23, 59), Rule::oncePerDay, 0, true},
                {localTime(15, 23, 59, 30), Rule::oncePerDay, 0, false},
                {localTime(16, 0, 0), Rule::oncePerDay, 0, true},
                {localTime(16, 0, 0, 30), Rule::oncePerDay, 0, false},
                {localTime(16, 23, 0), Rule::oncePerDay, 0, false}}},
        {"once per day opens on an earlier day after the clock went back", std::nullopt,
            {{localTime(16, 10, 0), Rule::oncePerDay, 0, true},
                {localTime(15, 9, 0), Rule::oncePerDay, 0, true},
                {localTime(15, 22, 0), Rule::oncePerDay, 0, false}}},
        {"a day check stored the same day stays closed", UserDefaults::Value(localTime(15, 0, 1)),
            {{localTime(15, 23, 0), Rule::oncePerDay, 0, false},
                {localTime(16, 0, 1), Rule::oncePerDay, 0, true}}},
        {"interval and day rule on one key share one date", std::nullopt,
            {{localTime(15, 10, 0), Rule::interval, 60, true},
                {localTime(15, 10, 2), Rule::oncePerDay, 0, false},
                {localTime(15, 10, 0, 30), Rule::interval, 60, false}}},
    };

    ManualClock clock;
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        FakeUserDefaults defaults;
        const QString key = freshKey("window");
        if (scenario.stored)
            defaults.seed(key, *scenario.stored);
        int index = 0;
        for (const Step &step : scenario.steps) {
            clock.setNow(step.now);
            const bool result = step.rule == Rule::oncePerDay
                ? ThrottleGate::shouldProceedOncePerDay(key, clock.now(), defaults)
                : ThrottleGate::shouldProceed(key, clock.now(), defaults, step.interval);
            EXPECT_EQ(result, step.expected) << "step " << index;
            // An opening is recorded in the store; a closed check writes nothing.
            const auto writes = defaults.writesTo(key);
            if (result) {
                ASSERT_EQ(writes.size(), 1u) << "step " << index;
                EXPECT_EQ(writes.back().value, UserDefaults::Value(step.now)) << "step " << index;
            } else {
                EXPECT_TRUE(writes.empty()) << "step " << index;
            }
            defaults.clearWrites();
            ++index;
        }
    }
}

TEST(ThrottleGateTest, ClosedChecksWriteNothingAndTheFirstOpeningStoresNow)
{
    FakeUserDefaults defaults;
    const QString key = freshKey("writes");
    EXPECT_TRUE(ThrottleGate::shouldProceed(key, at(0), defaults, 120));
    EXPECT_EQ(defaults.dateValue(key), at(0));
    EXPECT_FALSE(ThrottleGate::shouldProceed(key, at(10), defaults, 120));
    EXPECT_EQ(defaults.writesTo(key).size(), 1u);
}

TEST(ThrottleGateTest, ARestartSeedsFromTheStoredDateAndThrottlesAsBefore)
{
    const QString folder = testing::TestEnvironment::root() + QStringLiteral("/throttle-restart");
    const QString path = folder + QStringLiteral("/defaults.ini");
    const QString key = freshKey("restart");
    {
        IniUserDefaults before(path);
        ASSERT_TRUE(ThrottleGate::shouldProceed(key, at(0), before, 120));
        ASSERT_TRUE(before.sync());
    }
    // The process cache knows this store by its file; a store the gate has not seen
    // yet with the same stored date stands for the next launch.
    FakeUserDefaults afterRestart;
    const auto stored = IniUserDefaults(path).object(key);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(UserDefaults::kindOf(*stored), UserDefaults::Kind::date);
    afterRestart.seed(key, *stored);

    EXPECT_FALSE(ThrottleGate::shouldProceed(key, at(100), afterRestart, 120));
    EXPECT_TRUE(ThrottleGate::shouldProceed(key, at(120), afterRestart, 120));
}

TEST(ThrottleGateTest, TheStoreIsReadOnceThenTheCacheDecides)
{
    FakeUserDefaults defaults;
    const QString key = freshKey("cache");
    ASSERT_TRUE(ThrottleGate::shouldProceed(key, at(0), defaults, 120));
    // Removed behind the gate's back: the cache still answers until the next launch.
    defaults.seed(key, UserDefaults::Value(QStringLiteral("not a date")));
    EXPECT_FALSE(ThrottleGate::shouldProceed(key, at(60), defaults, 120));
}

TEST(ThrottleGateTest, HandlesOnOneStoreShareAGateAndOtherStoresKeepTheirOwn)
{
    const QString folder = testing::TestEnvironment::root() + QStringLiteral("/throttle-identity");
    const QString key = freshKey("identity");
    IniUserDefaults first(folder + QStringLiteral("/a.ini"));
    IniUserDefaults sameFile(folder + QStringLiteral("/a.ini"));
    IniUserDefaults otherFile(folder + QStringLiteral("/b.ini"));

    EXPECT_TRUE(ThrottleGate::shouldProceed(key, at(0), first, 120));
    EXPECT_FALSE(ThrottleGate::shouldProceed(key, at(1), sameFile, 120));
    EXPECT_TRUE(ThrottleGate::shouldProceed(key, at(2), otherFile, 120));

    FakeUserDefaults memoryA;
    FakeUserDefaults memoryB;
    EXPECT_TRUE(ThrottleGate::shouldProceed(key, at(0), memoryA, 120));
    EXPECT_TRUE(ThrottleGate::shouldProceed(key, at(0), memoryB, 120));
}

TEST(ThrottleGateTest, InMemoryFormSharesTheSettingsStoreEntryButNeverWritesIt)
{
    const auto standard = SettingsManager::sharedDefaults();
    const QString shared = freshKey("inMemoryShared");
    ASSERT_TRUE(ThrottleGate::shouldProceed(shared, at(0), *standard, 120));
    EXPECT_FALSE(ThrottleGate::shouldProceedInMemory(shared, at(60), 120));
    EXPECT_TRUE(ThrottleGate::shouldProceedInMemory(shared, at(120), 120));
    // The in-memory opening moved the shared entry; the store kept the first date.
    EXPECT_FALSE(ThrottleGate::shouldProceed(shared, at(130), *standard, 120));
    EXPECT_EQ(SettingsManager::sharedDefaults()->dateValue(shared), at(0));

    const QString own = freshKey("inMemoryOnly");
    EXPECT_TRUE(ThrottleGate::shouldProceedInMemory(own, at(0), 300));
    EXPECT_FALSE(ThrottleGate::shouldProceedInMemory(own, at(299), 300));
    EXPECT_TRUE(ThrottleGate::shouldProceedInMemory(own, at(300), 300));
    EXPECT_FALSE(SettingsManager::sharedDefaults()->contains(own));
}

TEST(ThrottleGateTest, TheCurrentTimeFormsUseTheSettingsStore)
{
    const QString key = freshKey("now");
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(ThrottleGate::shouldProceed(key, 3600));
    EXPECT_FALSE(ThrottleGate::shouldProceed(key, 3600));
    const auto stored = SettingsManager::sharedDefaults()->dateValue(key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_GE(*stored, before.addMSecs(-1));

    const QString daily = freshKey("nowDaily");
    EXPECT_TRUE(ThrottleGate::shouldProceedOncePerDay(daily));
    EXPECT_TRUE(SettingsManager::sharedDefaults()->contains(daily));
}

TEST(ThrottleGateTest, EightThreadsAskingAtOnceGetExactlyOneOpening)
{
    const QString path = testing::TestEnvironment::root() + QStringLiteral("/throttle-threads/defaults.ini");
    constexpr int threadCount = 8;
    for (int round = 0; round < 25; ++round) {
        const QString persisted = freshKey("threads");
        const QString inMemory = freshKey("threadsInMemory");
        std::latch start(threadCount);
        std::atomic<int> persistedOpenings {0};
        std::atomic<int> inMemoryOpenings {0};
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, i] {
                // Each thread uses a handle of its own on the one store, as callers do.
                IniUserDefaults handle(path);
                start.arrive_and_wait();
                if (ThrottleGate::shouldProceed(persisted, at(i * 0.001), handle, 120))
                    ++persistedOpenings;
                if (ThrottleGate::shouldProceedInMemory(inMemory, at(i * 0.001), 120))
                    ++inMemoryOpenings;
            });
        }
        for (auto &thread : threads)
            thread.join();
        EXPECT_EQ(persistedOpenings.load(), 1) << "round " << round;
        EXPECT_EQ(inMemoryOpenings.load(), 1) << "round " << round;
    }
}

} // namespace
} // namespace murmelo
