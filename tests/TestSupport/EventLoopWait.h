#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>

namespace murmelo::testing {

// Runs the event loop until `done()` holds or `limit` passes; whether it held.
template <typename Predicate>
bool processEventsUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for `duration`.
inline void processEventsFor(std::chrono::milliseconds duration)
{
    processEventsUntil([] { return false; }, duration);
}

} // namespace murmelo::testing
