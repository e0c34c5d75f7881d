#pragma once

#include "Support/Async/Clock.h"
#include "Support/Async/OneShot.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace murmelo {

// Awaits `task` for at most `limit`: its value, or nullopt when the limit passed
// first. The task itself cannot be stopped from outside; it runs to its end and its
// late result is dropped, so give it a cancellation token and cancel that on time-out.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                                          Clock &clock = Clock::system())
{
    const OneShot<std::optional<T>> outcome;
    auto context = std::make_shared<QObject>();
    QCoro::connect(std::move(task), context.get(), [outcome](T value) { outcome.resolve(std::move(value)); });

    CancellationSource stopTimer;
    auto timer = [](Clock &clock, std::chrono::milliseconds limit, CancellationToken token,
                    OneShot<std::optional<T>> outcome) -> QCoro::Task<void> {
        if (co_await clock.sleep(limit, token))
            outcome.resolve(std::nullopt);
    };
    auto pendingTimer = timer(clock, limit, stopTimer.token(), outcome);
    std::optional<T> result = co_await outcome.wait();
    stopTimer.cancel();
    co_return result;
}

// The same for a task without a value: true when it finished in time.
QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit,
                              Clock &clock = Clock::system());

} // namespace murmelo
