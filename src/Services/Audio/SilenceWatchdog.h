#pragma once

#include "Services/Audio/Capture/SilenceMetrics.h"
#include "Support/LogCategory.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace murmelo {

class AudioBackgroundTask;
class AudioRingBuffer;
class Clock;
struct AudioInputCounters;

// Watches the producer's counters of one run of the input graph and tells the
// owner, once, when the input has been silent for the configured time: from the
// first buffers when nothing but silence ever came, or after the last sound.
class SilenceWatchdog {
public:
    struct Parameters {
        std::function<void(SilenceMetrics)> onSilenceDetected; // run on the main thread, awaited
        double timeoutSeconds = 0;
        qint64 minBufferCount = 0;
        std::shared_ptr<AudioInputCounters> counters;
        std::shared_ptr<AudioRingBuffer> ring;
        Clock *clock = nullptr;
        std::function<void(LogLevel, const QString &)> log;
    };

    static constexpr int pollIntervalMs = 200;

    // Starts the watchdog on the audio task thread.
    static std::shared_ptr<AudioBackgroundTask> start(Parameters parameters);

private:
    static QCoro::Task<void> run(Parameters parameters, std::shared_ptr<AudioBackgroundTask> task);
};

} // namespace murmelo
