#pragma once

#include "Support/Async/CancellationToken.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace murmelo {

// Time as services see it, injectable so that tests control it (ManualClock).
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary start; deadlines and durations use this.
    virtual std::chrono::nanoseconds monotonic() const = 0;
    // Resumes after `duration` of monotonic time: true, or false when the token was
    // cancelled first (the sleep then ends at once).
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                                    CancellationToken token = CancellationToken::none()) = 0;

    // The process-wide real clock.
    static Clock &system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;
};

} // namespace murmelo
