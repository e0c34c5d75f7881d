#pragma once

#include "Support/Async/Clock.h"
#include "Support/Async/OneShot.h"

#include <QMutex>

#include <map>

namespace murmelo {

// A clock that moves only when told to. advance() releases every sleeper whose
// deadline has passed, in deadline order. For tests; thread-safe.
class ManualClock final : public QObject, public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC));

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

    void advance(std::chrono::milliseconds step);
    void setNow(const QDateTime &wallClock);
    int pendingSleepers() const;

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    std::chrono::nanoseconds m_monotonic{0};
    std::multimap<std::chrono::nanoseconds, OneShot<bool>> m_sleepers;
};

} // namespace murmelo
