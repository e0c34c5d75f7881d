#pragma once

#include <QtGlobal>

#include <atomic>

namespace murmelo {

// What the audio thread tells the rest of the input graph, as atomics only: the
// producer writes them, the drain task, the silence watchdog, the summary and the
// graph's getters read them. Times are monotonic nanoseconds; 0 means not yet.
struct AudioInputCounters {
    std::atomic<qint64> droppedWriteCount {0};
    std::atomic<quint64> firstTapTime {0};
    std::atomic<quint64> lastTapTime {0};
    std::atomic<quint64> silentBufferCount {0};
    std::atomic<quint64> totalBufferCount {0};
    std::atomic<quint64> lastNonSilentTime {0};
    std::atomic<bool> hasNonSilentTime {false};
    std::atomic<bool> didSignalSilence {false};
    std::atomic<bool> didWarnSilenceClockSkew {false};
    std::atomic<bool> producerStopped {false}; // cleared on its own, not by reset()

    // Back to the start of a run: the nine counters, times and flags above producerStopped.
    void reset() noexcept
    {
        droppedWriteCount.store(0);
        silentBufferCount.store(0);
        totalBufferCount.store(0);
        firstTapTime.store(0);
        lastTapTime.store(0);
        lastNonSilentTime.store(0);
        hasNonSilentTime.store(false);
        didSignalSilence.store(false);
        didWarnSilenceClockSkew.store(false);
    }
};

} // namespace murmelo
