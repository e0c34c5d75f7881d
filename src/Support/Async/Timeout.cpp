#include "Support/Async/Timeout.h"

namespace murmelo {

QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit, Clock &clock)
{
    auto finished = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    const std::optional<bool> result = co_await withTimeout<bool>(finished(std::move(task)), limit, clock);
    co_return result.has_value();
}

} // namespace murmelo
