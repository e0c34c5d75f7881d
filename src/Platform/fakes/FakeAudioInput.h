#pragma once

#include "Platform/AudioInputStream.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmelo {

// A scripted input device for tests. The streams it makes behave like a real
// capture: open() reports the device's format or a scripted failure, start()
// begins delivering, and the test plays buffers into the running stream, either
// on its own thread (deliver, play) or on a thread the fake runs (playInBackground).
class FakeAudioInput : public std::enable_shared_from_this<FakeAudioInput> {
public:
    // One scripted piece of input.
    struct Step {
        enum class Kind { tone, silence, deviceLost, event, pause };
        Kind kind = Kind::silence;
        double frequency = 0; // tone: Hz
        float amplitude = 0; // tone: peak, 0...1
        qint64 frames = 0; // tone, silence: length
        quint32 channelMask = ~0u; // tone: channels that carry it; the others stay silent
        AudioInputStreamEvent event = AudioInputStreamEvent::formatChanged;
        int pauseMs = 0;

        static Step tone(double frequency, float amplitude, qint64 frames, quint32 channelMask = ~0u);
        static Step silence(qint64 frames);
        static Step deviceLost();
        static Step emit(AudioInputStreamEvent event);
        static Step pause(int milliseconds);
    };

    explicit FakeAudioInput(AudioFormat format = AudioFormat {48000, 2});
    ~FakeAudioInput();

    // A stream bound to this device. The graph under test owns it.
    std::unique_ptr<AudioInputStream> makeStream();

    void setFormat(AudioFormat format);
    // The next `count` opens fail with `error`.
    void failOpen(AudioInputStreamError error, int count = 1);
    // The next `count` starts fail with `error`.
    void failStart(AudioInputStreamError error, int count = 1);
    // Chunk sizes in frames used to cut played audio, cycled; a server hands
    // buffers of varying size. Default: one chunk per step.
    void setChunkFrames(std::vector<qint64> chunkFrames);

    // Plays `steps` on the calling thread into the running stream; steps played
    // while no stream runs are dropped. Returns the frames delivered.
    qint64 play(const std::vector<Step> &steps);
    // Hands interleaved samples to the running stream as one buffer.
    bool deliver(const std::vector<float> &interleaved);
    // Plays `steps` from a thread of the fake, at the pace of real time when
    // `realTime` is true, otherwise as fast as the stream takes them.
    void playInBackground(std::vector<Step> steps, bool realTime);
    // Waits until a background playback has ended.
    void waitForPlayback();

    // While held, open() waits (on the graph's thread) until released: a test
    // holds a start at its await this way.
    void holdOpens(bool held) { m_holdOpens = held; }
    // Lets the next held open (or the one waiting now) go on; later ones stay held.
    void letOneOpenThrough() { ++m_openPasses; }
    bool isOpenWaiting() const { return m_openWaiting.load(); }

    int openCount() const { return m_openCount.load(); }
    int startCount() const { return m_startCount.load(); }
    bool isRunning() const;
    QString lastRequestedDevice() const;
    double lastBufferDurationMs() const;
    // The next open throws `message` as a std::runtime_error.
    void throwOnNextOpen(std::string message);

    // Interleaved samples of a step, in the device's current format.
    std::vector<float> render(const Step &step, qint64 startFrame) const;

private:
    class Stream;
    friend class Stream;

    void streamStarted(AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent);
    void streamStopped();
    qint64 playLocked(const Step &step, qint64 &position);

    mutable QMutex m_mutex; // guards everything below; held while audio is handed over
    AudioFormat m_format;
    std::optional<AudioInputStreamError> m_openError;
    int m_openFailures = 0;
    std::optional<AudioInputStreamError> m_startError;
    int m_startFailures = 0;
    std::vector<qint64> m_chunkFrames;
    size_t m_nextChunk = 0;
    AudioInputSink *m_sink = nullptr;
    std::function<void(AudioInputStreamEvent)> m_onEvent;
    QString m_lastDevice;
    double m_lastBufferDurationMs = 0;
    std::string m_throwOnOpen;
    std::vector<float> m_scratch;

    std::atomic<bool> m_holdOpens {false};
    std::atomic<bool> m_openWaiting {false};
    std::atomic<int> m_openPasses {0};
    std::atomic<int> m_openCount {0};
    std::atomic<int> m_startCount {0};
    std::thread m_playback;
    std::atomic<bool> m_stopPlayback {false};
};

} // namespace murmelo
