#include "Support/Async/ManualClock.h"

#include <vector>

namespace murmelo {

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_now;
}

std::chrono::nanoseconds ManualClock::monotonic() const
{
    QMutexLocker lock(&m_mutex);
    return m_monotonic;
}

QCoro::Task<bool> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    const OneShot<bool> done;
    {
        QMutexLocker lock(&m_mutex);
        if (duration.count() <= 0)
            done.resolve(true);
        else
            m_sleepers.emplace(m_monotonic + duration, done);
    }
    token.onCancelled(this, [done] { done.resolve(false); });
    co_return co_await done.wait();
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    std::vector<OneShot<bool>> due;
    {
        QMutexLocker lock(&m_mutex);
        m_monotonic += step;
        m_now = m_now.addMSecs(step.count());
        auto end = m_sleepers.upper_bound(m_monotonic);
        for (auto it = m_sleepers.begin(); it != end; ++it)
            due.push_back(it->second);
        m_sleepers.erase(m_sleepers.begin(), end);
    }
    for (const auto &sleeper : due)
        sleeper.resolve(true);
}

void ManualClock::setNow(const QDateTime &wallClock)
{
    QMutexLocker lock(&m_mutex);
    m_now = wallClock;
}

int ManualClock::pendingSleepers() const
{
    QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const auto &entry : m_sleepers) {
        if (!entry.second.isResolved())
            ++count;
    }
    return count;
}

} // namespace murmelo
