#include "Services/Audio/AudioDrainTask.h"

#include "Services/Audio/AudioBackgroundTask.h"
#include "Services/Audio/AudioInputCounters.h"
#include "Services/Audio/AudioRingBuffer.h"
#include "Services/Audio/AudioTaskThread.h"
#include "Support/Async/Clock.h"

namespace murmelo {

std::shared_ptr<AudioBackgroundTask> AudioDrainTask::start(Parameters parameters)
{
    auto task = std::make_shared<AudioBackgroundTask>();
    AudioTaskThread::start([parameters = std::move(parameters), task]() { return run(parameters, task); });
    return task;
}

QCoro::Task<void> AudioDrainTask::run(Parameters parameters, std::shared_ptr<AudioBackgroundTask> task)
{
    if (!parameters.ring || !parameters.format) {
        task->markFinished();
        co_return;
    }
    AudioRingBuffer &ring = *parameters.ring;
    AudioInputCounters &counters = *parameters.counters;
    Clock &clock = parameters.clock ? *parameters.clock : Clock::system();
    const qint64 chunkSize = std::max<qint64>(1, parameters.chunkSize);
    auto chunk = std::make_shared<std::vector<float>>(size_t(chunkSize), 0.0f);
    bool didWarn = false;
    qint64 lastDropped = counters.droppedWriteCount.load();

    for (;;) {
        if (task->isCancelled())
            break;
        if (counters.producerStopped.load() && ring.availableSamples() == 0)
            break;
        if (!didWarn && ring.fillRatio() >= parameters.backpressureThreshold) {
            didWarn = true;
            if (parameters.onBackpressureWarning)
                co_await runOnMainThread(parameters.onBackpressureWarning);
        }
        const qint64 dropped = counters.droppedWriteCount.load();
        if (!didWarn && dropped > lastDropped) {
            didWarn = true;
            if (parameters.onBackpressureWarning)
                co_await runOnMainThread(parameters.onBackpressureWarning);
        }
        lastDropped = dropped;

        // The owner may still hold the last chunk: never write into it.
        if (chunk.use_count() > 1)
            chunk = std::make_shared<std::vector<float>>(size_t(chunkSize), 0.0f);
        const qint64 count = ring.read(chunk->data(), chunkSize);
        if (count > 0 && parameters.handler) {
            co_await awaitHere(parameters.handler(chunk, count, *parameters.format));
            continue;
        }
        co_await clock.sleep(std::chrono::milliseconds(pollIntervalMs), task->token());
    }
    task->markFinished();
}

} // namespace murmelo
