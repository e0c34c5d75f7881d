#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// When the overlay's debounced refresh runs, in seconds of a monotonic clock. A burst
// of requests gives one refresh 0.5 s after its last request. A request that arrives
// within 0.5 s after a refresh ran is not lost: it is deferred to the end of that
// window and runs once, so a screen removed right after a refresh still gets its
// refresh.
class StatusOverlayRefreshSchedule {
public:
    static constexpr double debounceInterval = 0.5;
    static constexpr double throttleInterval = 0.5;

    // Returns the time at which the pending refresh is now due.
    double request(double now, const QString &reason)
    {
        m_reason = reason;
        if (m_lastRefreshAt && now - *m_lastRefreshAt < throttleInterval) {
            const double windowEnd = *m_lastRefreshAt + throttleInterval;
            m_due = m_due ? std::max(*m_due, windowEnd) : windowEnd;
        } else {
            m_due = now + debounceInterval;
        }
        return *m_due;
    }

    std::optional<double> due() const { return m_due; }
    bool isDue(double now) const { return m_due && now >= *m_due; }

    // Runs the pending refresh when it is due: returns its reason and records the time.
    std::optional<QString> fire(double now)
    {
        if (!isDue(now))
            return std::nullopt;
        m_due.reset();
        m_lastRefreshAt = now;
        return m_reason;
    }

    void cancel() { m_due.reset(); }

private:
    std::optional<double> m_lastRefreshAt;
    std::optional<double> m_due;
    QString m_reason;
};

} // namespace murmelo
