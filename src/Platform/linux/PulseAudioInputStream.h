#pragma once

#include "Platform/AudioInputStream.h"

#include <atomic>

struct pa_stream;

namespace murmelo {

class PulseAudioConnection;

// A record stream of the sound server on one source, opened by the source's name.
// The stream never follows the server to another source (a changed default or a
// moved stream): when its source goes away, capture ends and deviceLost is told.
class PulseAudioInputStream final : public AudioInputStream {
public:
    PulseAudioInputStream();
    ~PulseAudioInputStream() override;

    tl::expected<AudioFormat, AudioInputStreamError> open(const AudioInputStreamOptions &options) override;
    tl::expected<void, AudioInputStreamError> start(
        AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent) override;
    void stop() override;
    bool isRunning() const override;
    std::optional<AudioFormat> currentDeviceFormat() override;
    QString deviceName() const override { return m_sourceName; }

private:
    friend struct PulseAudioInputStreamCallbacks;

    void emitEvent(AudioInputStreamEvent event); // loop thread, lock held

    std::unique_ptr<PulseAudioConnection> m_connection;
    AudioInputStreamOptions m_options;
    QString m_sourceName;
    quint32 m_sourceIndex = 0;
    AudioFormat m_format;
    QString m_defaultSourceAtStart;

    // Touched on the loop thread with the loop lock held, or by the owner under that lock.
    pa_stream *m_stream = nullptr;
    AudioInputSink *m_sink = nullptr;
    std::function<void(AudioInputStreamEvent)> m_onEvent;
    qint64 m_frameBytes = 0;
    bool m_lostReported = false;
    std::atomic<bool> m_running {false};
};

} // namespace murmelo
