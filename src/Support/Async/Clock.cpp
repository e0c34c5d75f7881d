#include "Support/Async/Clock.h"

#include "Support/Async/OneShot.h"

#include <QTimer>

#include <memory>

namespace murmelo {

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::nanoseconds SystemClock::monotonic() const
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    const OneShot<bool> done;
    auto context = std::make_unique<QObject>();
    QTimer::singleShot(std::max(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer, context.get(),
                       [done] { done.resolve(true); });
    token.onCancelled(context.get(), [done] { done.resolve(false); });
    co_return co_await done.wait();
}

} // namespace murmelo
