#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

namespace murmelo {

// The lock-free queue between the audio thread (the one producer) and the drain
// task (the one consumer) of one-channel float samples. Fixed capacity; a write
// that does not fit is refused as a whole, so unread samples are never overwritten.
class AudioRingBuffer {
public:
    // capacity = capacitySeconds × sampleRate, cut toward zero; 0 for a product that
    // is not finite or below 1.
    AudioRingBuffer(double capacitySeconds, double sampleRate);

    AudioRingBuffer(const AudioRingBuffer &) = delete;
    AudioRingBuffer &operator=(const AudioRingBuffer &) = delete;

    // Producer only; real-time safe. True when stored (or count < 1), false when the
    // samples do not fit; then nothing changes.
    bool write(const float *samples, qint64 count) noexcept;
    // Consumer only. Copies up to maxCount samples to the start of `destination`,
    // growing it (never shrinking) when it is shorter; returns the number copied.
    qint64 read(std::vector<float> &destination, qint64 maxCount);
    // Consumer only; `destination` holds at least maxCount floats.
    qint64 read(float *destination, qint64 maxCount) noexcept;

    // Any thread.
    qint64 availableSamples() const noexcept;
    // availableSamples ÷ capacity; not a number when the capacity is 0.
    double fillRatio() const noexcept;
    qint64 capacity() const noexcept { return m_capacity; }

private:
    const qint64 m_capacity;
    struct Free {
        void operator()(float *storage) const;
    };
    std::unique_ptr<float[], Free> m_storage;
    alignas(64) std::atomic<quint64> m_writeIndex {0}; // samples ever written; stored by the producer
    alignas(64) std::atomic<quint64> m_readIndex {0}; // samples ever read; stored by the consumer
};

} // namespace murmelo
