#pragma once

#include "Support/Async/CancellationToken.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace murmelo {

class Clock;

// One cancellable piece of work due after a delay of the monotonic clock, run on the
// context's thread. Scheduling again replaces the pending work.
class ClockWorkItem {
public:
    ClockWorkItem() = default;
    ClockWorkItem(const ClockWorkItem &) = delete;
    ClockWorkItem &operator=(const ClockWorkItem &) = delete;
    ~ClockWorkItem() { cancel(); }

    // `context` must own this item, so the work never runs after the item is gone.
    void schedule(Clock &clock, std::chrono::nanoseconds delay, QObject *context, std::function<void()> work);
    void cancel();
    bool isPending() const { return m_source.has_value(); }

private:
    std::optional<CancellationSource> m_source;
    quint64 m_generation = 0;
};

} // namespace murmelo
