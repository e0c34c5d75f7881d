#pragma once

#include "Platform/AudioFormat.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murmelo {

class AudioBackgroundTask;
class AudioRingBuffer;
class Clock;
struct AudioInputCounters;

// Receives drained one-channel samples: the first `count` of `samples` are valid.
// The handler may keep `samples`; the drain task never writes into a buffer it has
// handed over.
using AudioBufferHandler = std::function<QCoro::Task<void>(
    std::shared_ptr<const std::vector<float>> samples, qint64 count, AudioFormat format)>;

// Empties the ring of one run of the input graph in chunks and hands each to the
// owner's handler, one at a time, in ring order; warns the owner once when the ring
// fills up or the producer drops a write. Ends when cancelled, or once the producer
// has stopped and the ring is empty.
class AudioDrainTask {
public:
    struct Parameters {
        std::shared_ptr<AudioRingBuffer> ring;
        std::optional<AudioFormat> format; // one channel, the delivered rate
        qint64 chunkSize = 1024;
        std::shared_ptr<AudioInputCounters> counters;
        double backpressureThreshold = 0.85;
        std::function<void()> onBackpressureWarning; // run on the main thread, awaited
        AudioBufferHandler handler;
        Clock *clock = nullptr;
    };

    static constexpr int pollIntervalMs = 10;

    // Starts the task on the audio task thread.
    static std::shared_ptr<AudioBackgroundTask> start(Parameters parameters);

private:
    static QCoro::Task<void> run(Parameters parameters, std::shared_ptr<AudioBackgroundTask> task);
};

} // namespace murmelo
