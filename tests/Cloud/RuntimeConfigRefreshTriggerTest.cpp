#include "Cloud/RuntimeConfigRefreshTrigger.h"

#include "Support/Async/ManualClock.h"

#include <QStringList>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

// --- the runtime-configuration refresh trigger ------------------------------------------

// The manager's side the trigger relies on: the due rule on its clock, and a refresh
// that returns at once while another runs.
class FakeRuntimeConfigManager : public RuntimeConfigRefreshing {
public:
    ManualClock clock;
    bool hasCachedResponse = true;
    std::optional<QDateTime> lastSuccessAt;
    bool isRefreshing = false;
    int requests = 0;
    QStringList reasons;
    int fetchDelayMs = 0;

    bool isRefreshDue() const override
    {
        return RuntimeConfigRefreshTrigger::isRefreshDue(hasCachedResponse, lastSuccessAt, clock.now());
    }

    QCoro::Task<void> refresh(QString reason, bool force) override
    {
        if (isRefreshing || (!force && !isRefreshDue()))
            co_return;
        isRefreshing = true;
        ++requests;
        reasons.append(reason);
        if (fetchDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(fetchDelayMs));
        lastSuccessAt = clock.now();
        hasCachedResponse = true;
        isRefreshing = false;
    }
};

TEST(RuntimeConfigRefreshTriggerTest, RefreshesOnlyWhenMissingOrTwelveHoursOld)
{
    FakeRuntimeConfigManager manager;
    const QDateTime success = manager.clock.now();
    struct Case {
        const char *name;
        bool cached;
        std::optional<QDateTime> lastSuccess;
        qint64 secondsAfterSuccess;
        int expectedRequests;
    };
    const QList<Case> cases = {
        {"no cached document", false, success, 10, 1},
        {"no recorded success", true, std::nullopt, 10, 1},
        {"43199 s", true, success, 43199, 0},
        {"43200 s", true, success, 43200, 1},
        {"clock set back", true, success, -60, 0},
        {"clock set back by more than the interval", true, success, -43200, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRuntimeConfigManager subject;
        subject.hasCachedResponse = c.cached;
        subject.lastSuccessAt = c.lastSuccess ? std::optional<QDateTime>(success) : std::nullopt;
        subject.clock.setNow(success.addSecs(c.secondsAfterSuccess));
        QCoro::waitFor(RuntimeConfigRefreshTrigger::refreshIfNeeded(subject, QStringLiteral("launch")));
        EXPECT_EQ(subject.requests, c.expectedRequests);
    }
}

TEST(RuntimeConfigRefreshTriggerTest, ATriggerDuringARefreshSendsNothing)
{
    FakeRuntimeConfigManager manager;
    manager.hasCachedResponse = false;
    manager.fetchDelayMs = 20;
    auto launch = RuntimeConfigRefreshTrigger::refreshIfNeeded(manager, QStringLiteral("launch"));
    auto activation
        = RuntimeConfigRefreshTrigger::refreshIfNeeded(manager, QStringLiteral("did_become_active"));
    QCoro::waitFor(std::move(activation));
    QCoro::waitFor(std::move(launch));
    EXPECT_EQ(manager.requests, 1);
    EXPECT_EQ(manager.reasons, QStringList {QStringLiteral("launch")});
    // Fetched just now: a later activation sends nothing.
    QCoro::waitFor(
        RuntimeConfigRefreshTrigger::refreshIfNeeded(manager, QStringLiteral("did_become_active")));
    EXPECT_EQ(manager.requests, 1);
}

} // namespace
} // namespace murmelo
