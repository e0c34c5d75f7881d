#pragma once

#include "Platform/AudioInputStream.h"

#include <atomic>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace murmelo {

// Direct capture from an ALSA device ("default" unless a device is named), for
// machines without a sound server. Reads on a thread of its own in non-blocking
// mode, so stop() can wake it at once.
class AlsaInputStream final : public AudioInputStream {
public:
    AlsaInputStream();
    ~AlsaInputStream() override;

    tl::expected<AudioFormat, AudioInputStreamError> open(const AudioInputStreamOptions &options) override;
    tl::expected<void, AudioInputStreamError> start(
        AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }
    std::optional<AudioFormat> currentDeviceFormat() override;
    QString deviceName() const override { return m_deviceName; }

private:
    void close();
    void captureLoop();

    QString m_deviceName;
    snd_pcm_t *m_pcm = nullptr;
    AudioFormat m_format;
    qint64 m_periodFrames = 0;
    std::vector<float> m_buffer; // one period, interleaved; allocated before capture starts

    AudioInputSink *m_sink = nullptr;
    std::function<void(AudioInputStreamEvent)> m_onEvent;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running {false};
    std::atomic<bool> m_lost {false};
};

} // namespace murmelo
