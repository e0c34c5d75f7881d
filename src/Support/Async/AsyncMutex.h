#pragma once

#include "Support/Async/OneShot.h"

#include <QMutex>

#include <qcoro/qcorotask.h>

#include <deque>

namespace murmelo {

// Lets coroutines take turns through a section that awaits: the holder keeps the
// lock across its awaits, waiters are served first come, first served. The lock
// passes on when the guard is destroyed.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }

        void release()
        {
            if (m_mutex)
                std::exchange(m_mutex, nullptr)->unlock();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex *mutex) : m_mutex(mutex) {}
        AsyncMutex *m_mutex = nullptr;
    };

    QCoro::Task<Guard> lock();
    bool isLocked() const;

private:
    void unlock();

    mutable QMutex m_mutex;
    bool m_locked = false;
    std::deque<OneShot<void>> m_waiters;
};

} // namespace murmelo
