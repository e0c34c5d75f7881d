#include "Services/Audio/AudioInputProducer.h"

#include "Services/Audio/ActiveChannelDownmix.h"
#include "Services/Audio/AudioRingBuffer.h"
#include "Support/Async/Clock.h"

namespace murmelo {

AudioInputProducer::AudioInputProducer(Mode mode, std::shared_ptr<AudioInputCounters> counters,
    std::shared_ptr<AudioRingBuffer> ring, quint32 channelCount, qint64 tapFrames, const Clock &clock)
    : m_mode(mode)
    , m_counters(std::move(counters))
    , m_ring(std::move(ring))
    , m_clock(clock)
    , m_channelCount(std::max<quint32>(1, channelCount))
    , m_reblocker(m_channelCount, tapFrames)
    , m_mono(size_t(m_reblocker.blockFrames()), 0.0f)
    , m_activeFlags(m_channelCount, 0)
{
}

quint64 AudioInputProducer::nowNanoseconds() const noexcept
{
    // 0 means "not stamped", so a clock that starts at 0 still leaves a mark.
    return std::max<quint64>(1, quint64(m_clock.monotonic().count()));
}

void AudioInputProducer::consumeAudio(const float *interleaved, qint64 frameCount) noexcept
{
    m_reblocker.push(interleaved, frameCount,
        [this](const float *const *channels, qint64 frames) { handleBuffer(channels, frames); });
}

void AudioInputProducer::audioLost() noexcept
{
    m_counters->droppedWriteCount.fetch_add(1, std::memory_order_relaxed);
}

void AudioInputProducer::flush() noexcept
{
    m_reblocker.flush(
        [this](const float *const *channels, qint64 frames) { handleBuffer(channels, frames); });
}

void AudioInputProducer::handleBuffer(const float *const *channels, qint64 frames) noexcept
{
    if (!m_ring)
        return;
    AudioInputCounters &counters = *m_counters;
    const quint64 now = nowNanoseconds();
    counters.lastTapTime.store(now, std::memory_order_relaxed);
    quint64 unstamped = 0;
    counters.firstTapTime.compare_exchange_strong(unstamped, now, std::memory_order_relaxed);
    counters.totalBufferCount.fetch_add(1, std::memory_order_relaxed);

    const float threshold = silenceProbeThreshold(frames);
    const float *mono = channels[0];
    float energy = 0;
    if (m_channelCount == 1) {
        energy = silenceProbeEnergy(mono, frames);
    } else {
        const ActiveChannelDownmixResult result
            = downmixActiveChannels(channels, m_channelCount, frames, m_mono.data(), m_activeFlags.data());
        mono = m_mono.data();
        energy = m_mode == Mode::engineTap ? result.maxChannelEnergy : silenceProbeEnergy(mono, frames);
    }

    if (energy <= threshold) {
        counters.silentBufferCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        const quint64 soundTime = m_mode == Mode::engineTap ? nowNanoseconds() : now;
        counters.lastNonSilentTime.store(soundTime, std::memory_order_relaxed);
        counters.hasNonSilentTime.store(true, std::memory_order_release);
    }

    if (!m_ring->write(mono, frames))
        counters.droppedWriteCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace murmelo
