#include "Support/Async/AsyncMutex.h"

namespace murmelo {

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock()
{
    OneShot<void> turn;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_locked) {
            m_locked = true;
            co_return Guard(this);
        }
        m_waiters.push_back(turn);
    }
    co_await turn.wait();
    co_return Guard(this);
}

bool AsyncMutex::isLocked() const
{
    QMutexLocker locker(&m_mutex);
    return m_locked;
}

void AsyncMutex::unlock()
{
    OneShot<void> next;
    {
        QMutexLocker locker(&m_mutex);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        next = m_waiters.front();
        m_waiters.pop_front();
    }
    next.resolve(); // the lock stays taken and passes to the next waiter
}

} // namespace murmelo
