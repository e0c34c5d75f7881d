#include "Input/ClockWorkItem.h"

#include "Support/Async/Clock.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace murmelo {

void ClockWorkItem::schedule(
    Clock &clock, std::chrono::nanoseconds delay, QObject *context, std::function<void()> work)
{
    cancel();
    m_source.emplace();
    const CancellationToken token = m_source->token();
    const quint64 generation = ++m_generation;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
    QPointer<QObject> guard(context);
    QCoro::connect(clock.sleep(milliseconds, token), context,
        [this, guard, token, generation, work = std::move(work)](bool elapsed) {
            if (!guard || !elapsed || token.isCancelled() || generation != m_generation)
                return;
            m_source.reset();
            work();
        });
}

void ClockWorkItem::cancel()
{
    if (m_source)
        m_source->cancel();
    m_source.reset();
}

} // namespace murmelo
