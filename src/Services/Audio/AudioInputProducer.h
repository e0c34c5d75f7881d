#pragma once

#include "Platform/AudioInputStream.h"
#include "Services/Audio/AudioInputCounters.h"
#include "Services/Audio/AudioReblocker.h"

#include <memory>
#include <vector>

namespace murmelo {

class AudioRingBuffer;
class Clock;

// The input graph's work on the audio thread for one run: re-blocks what the
// stream delivers into tap-sized buffers, reduces each to one channel, counts it
// (buffers, silent buffers, drops, times) and writes it into the ring. Allocates
// everything in its constructor; nothing on the audio thread allocates, locks,
// blocks or logs.
class AudioInputProducer final : public AudioInputSink {
public:
    // How a buffer is judged, after the two capture paths of the graph.
    enum class Mode {
        // avAudioEngine path: silence is the loudest channel's probe energy; the
        // time of the last sound is read again after the judgement.
        engineTap,
        // auhal path: silence is the probe energy of the mono mix; the buffer's
        // own time stamp is the time of the last sound.
        halRender,
    };

    AudioInputProducer(Mode mode, std::shared_ptr<AudioInputCounters> counters,
        std::shared_ptr<AudioRingBuffer> ring, quint32 channelCount, qint64 tapFrames, const Clock &clock);

    void consumeAudio(const float *interleaved, qint64 frameCount) noexcept override;
    void audioLost() noexcept override;

    // Hands over the frames of an unfinished tap buffer. Only once the stream has
    // stopped, so that this thread is the ring's one producer.
    void flush() noexcept;

    // One tap buffer of non-interleaved channels.
    void handleBuffer(const float *const *channels, qint64 frames) noexcept;

private:
    quint64 nowNanoseconds() const noexcept;

    Mode m_mode;
    std::shared_ptr<AudioInputCounters> m_counters;
    std::shared_ptr<AudioRingBuffer> m_ring;
    const Clock &m_clock;
    quint32 m_channelCount;
    AudioReblocker m_reblocker;
    std::vector<float> m_mono;
    std::vector<quint8> m_activeFlags;
};

} // namespace murmelo
