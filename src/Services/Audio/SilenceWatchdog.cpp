#include "Services/Audio/SilenceWatchdog.h"

#include "Services/Audio/AudioBackgroundTask.h"
#include "Services/Audio/AudioInputCounters.h"
#include "Services/Audio/AudioRingBuffer.h"
#include "Services/Audio/AudioTaskThread.h"
#include "Support/Async/Clock.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

std::shared_ptr<AudioBackgroundTask> SilenceWatchdog::start(Parameters parameters)
{
    auto task = std::make_shared<AudioBackgroundTask>();
    AudioTaskThread::start([parameters = std::move(parameters), task]() { return run(parameters, task); });
    return task;
}

QCoro::Task<void> SilenceWatchdog::run(Parameters parameters, std::shared_ptr<AudioBackgroundTask> task)
{
    if (!parameters.onSilenceDetected || !(parameters.timeoutSeconds > 0) || parameters.minBufferCount < 1) {
        task->markFinished();
        co_return;
    }
    AudioInputCounters &counters = *parameters.counters;
    Clock &clock = parameters.clock ? *parameters.clock : Clock::system();
    const double timeout = parameters.timeoutSeconds;
    const auto interval = std::chrono::milliseconds(pollIntervalMs);

    for (;;) {
        if (task->isCancelled() || counters.didSignalSilence.load())
            break;
        const quint64 total = counters.totalBufferCount.load();
        if (total < quint64(parameters.minBufferCount)) {
            co_await clock.sleep(interval, task->token());
            continue;
        }
        const bool hasNonSilent = counters.hasNonSilentTime.load(std::memory_order_acquire);
        const quint64 last = counters.lastNonSilentTime.load();
        double silentFor = timeout + 1.0;
        if (hasNonSilent) {
            const quint64 now = quint64(clock.monotonic().count());
            if (now < last) {
                silentFor = 0;
                bool warned = false;
                if (counters.didWarnSilenceClockSkew.compare_exchange_strong(warned, true) && parameters.log)
                    parameters.log(LogLevel::warning,
                        QStringLiteral("Silence watchdog clock skew detected (now=%1, lastNonSilent=%2)")
                            .arg(now)
                            .arg(last));
            } else {
                silentFor = double(now - last) / 1e9;
            }
        }
        bool signalled = false;
        if (silentFor >= timeout && counters.didSignalSilence.compare_exchange_strong(signalled, true)) {
            // Buffers keep arriving while we read: count both at one moment, so
            // the silent share never exceeds the whole.
            const quint64 silent = counters.silentBufferCount.load();
            const quint64 totalNow = std::max(counters.totalBufferCount.load(), silent);
            SilenceMetrics metrics;
            metrics.silentBuffers = qint64(silent);
            metrics.totalBuffers = qint64(totalNow);
            metrics.silentPercent = totalNow >= 1 ? double(silent) / double(totalNow) * 100.0 : 0.0;
            if (hasNonSilent)
                metrics.lastNonSilentAgeMs = qint64(std::llround(silentFor * 1000.0));
            metrics.hasNonSilentSamples = hasNonSilent;
            auto callback = parameters.onSilenceDetected;
            // A temporary in a co_await expression may be destroyed twice by g++ 12.
            auto delivery = runOnMainThread([callback, metrics] { callback(metrics); });
            co_await std::move(delivery);
            break;
        }
        if (counters.producerStopped.load() && (!parameters.ring || parameters.ring->availableSamples() == 0))
            break;
        co_await clock.sleep(interval, task->token());
    }
    task->markFinished();
}

} // namespace murmelo
