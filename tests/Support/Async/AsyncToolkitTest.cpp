#include "Support/Async/AsyncMutex.h"
#include "Support/Async/CancellationToken.h"
#include "Support/Async/ManualClock.h"
#include "Support/Async/OneShot.h"
#include "Support/Async/SerialExecutor.h"
#include "Support/Async/Timeout.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <thread>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

// Spins the event loop until `done` or the limit passes.
template <typename Predicate>
bool processEventsUntil(Predicate done, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(OneShotTest, FirstResolveWinsAcrossThreads)
{
    const OneShot<int> shot;
    std::thread first([shot] { shot.resolve(1); });
    first.join();
    EXPECT_FALSE(shot.resolve(2));
    EXPECT_EQ(QCoro::waitFor(shot.wait()), 1);
}

TEST(OneShotTest, AwaiterResumesWhenResolvedLater)
{
    const OneShot<QString> shot;
    QTimer::singleShot(10, [shot] { shot.resolve(QStringLiteral("done")); });
    EXPECT_EQ(QCoro::waitFor(shot.wait()), QStringLiteral("done"));
}

TEST(CancellationTest, HandlersRunOnceOnTheContextThread)
{
    CancellationSource source;
    QObject context;
    int calls = 0;
    source.token().onCancelled(&context, [&calls] { ++calls; });
    std::thread canceller([&source] {
        source.cancel();
        source.cancel();
    });
    canceller.join();
    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_TRUE(processEventsUntil([&] { return calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    int late = 0;
    source.token().onCancelled(&context, [&late] { ++late; });
    EXPECT_TRUE(processEventsUntil([&] { return late == 1; }));
    EXPECT_FALSE(CancellationToken::none().isCancelled());
}

TEST(ManualClockTest, AdvanceReleasesDueSleepersInOrder)
{
    ManualClock clock;
    QStringList order;
    auto sleeper = [](ManualClock &clock, std::chrono::milliseconds duration, QString name,
                      QStringList &order) -> QCoro::Task<void> {
        if (co_await clock.sleep(duration, CancellationToken::none()))
            order.append(name);
    };
    auto late = sleeper(clock, 300ms, QStringLiteral("late"), order);
    auto early = sleeper(clock, 100ms, QStringLiteral("early"), order);
    EXPECT_EQ(clock.pendingSleepers(), 2);

    clock.advance(99ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.isEmpty());
    clock.advance(250ms);
    EXPECT_TRUE(processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
    EXPECT_EQ(clock.monotonic(), std::chrono::nanoseconds(349ms));
}

TEST(ManualClockTest, CancelledSleepEndsWithFalse)
{
    ManualClock clock;
    CancellationSource source;
    std::optional<bool> outcome;
    auto sleeper = [](ManualClock &clock, CancellationToken token, std::optional<bool> &outcome) -> QCoro::Task<void> {
        outcome = co_await clock.sleep(10s, token);
    };
    auto task = sleeper(clock, source.token(), outcome);
    source.cancel();
    EXPECT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
}

QCoro::Task<int> valueAfter(Clock &clock, std::chrono::milliseconds delay, int value)
{
    co_await clock.sleep(delay, CancellationToken::none());
    co_return value;
}

TEST(TimeoutTest, ValueWhenInTimeNulloptWhenLate)
{
    ManualClock clock;
    std::optional<std::optional<int>> fast;
    std::optional<std::optional<int>> slow;
    auto run = [](QCoro::Task<int> task, std::chrono::milliseconds limit, Clock &clock,
                  std::optional<std::optional<int>> &out) -> QCoro::Task<void> {
        out = co_await withTimeout(std::move(task), limit, clock);
    };
    auto a = run(valueAfter(clock, 100ms, 1), 500ms, clock, fast);
    auto b = run(valueAfter(clock, 900ms, 2), 500ms, clock, slow);
    clock.advance(100ms);
    EXPECT_TRUE(processEventsUntil([&] { return fast.has_value(); }));
    EXPECT_EQ(*fast, std::optional<int>(1));
    clock.advance(400ms);
    EXPECT_TRUE(processEventsUntil([&] { return slow.has_value(); }));
    EXPECT_EQ(*slow, std::nullopt);
    // The late task finishes later; its result is dropped without harm.
    clock.advance(1s);
    QCoreApplication::processEvents();
}

TEST(TimeoutTest, RealClockVoidTask)
{
    auto quick = []() -> QCoro::Task<void> { co_await QCoro::sleepFor(5ms); };
    auto slow = []() -> QCoro::Task<void> { co_await QCoro::sleepFor(2s); };
    EXPECT_TRUE(QCoro::waitFor(withTimeout(quick(), 1s)));
    EXPECT_FALSE(QCoro::waitFor(withTimeout(slow(), 20ms)));
}

TEST(SerialExecutorTest, RunsInOrderOnItsOwnThreadAndResumesOnCaller)
{
    SerialExecutor executor(QStringLiteral("test-executor"));
    QThread *caller = QThread::currentThread();
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        executor.post([&order, i] { order.push_back(i); });
    auto work = [](SerialExecutor &executor, QThread *caller) -> QCoro::Task<bool> {
        QThread *workerThread = co_await executor.run([] { return QThread::currentThread(); });
        co_return workerThread != caller && QThread::currentThread() == caller;
    };
    EXPECT_TRUE(QCoro::waitFor(work(executor, caller)));
    executor.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(AsyncMutexTest, HoldersNeverOverlapAcrossAwaitsAndKeepArrivalOrder)
{
    AsyncMutex mutex;
    int inside = 0;
    int maxInside = 0;
    QStringList order;
    auto worker = [](AsyncMutex &mutex, int &inside, int &maxInside, QStringList &order, QString name) -> QCoro::Task<void> {
        auto guard = co_await mutex.lock();
        ++inside;
        maxInside = std::max(maxInside, inside);
        co_await QCoro::sleepFor(5ms);
        order.append(name);
        --inside;
    };
    auto a = worker(mutex, inside, maxInside, order, QStringLiteral("a"));
    auto b = worker(mutex, inside, maxInside, order, QStringLiteral("b"));
    auto c = worker(mutex, inside, maxInside, order, QStringLiteral("c"));
    EXPECT_TRUE(processEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
