#pragma once

#include "Platform/AudioFormat.h"
#include "Platform/AudioInputStream.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/AudioDrainTask.h"
#include "Services/Audio/Capture/CaptureConfig.h"
#include "Services/Audio/Capture/CaptureError.h"
#include "Services/Audio/Capture/SilenceMetrics.h"
#include "Services/Audio/SessionSummarySnapshot.h"
#include "Support/LogCategory.h"

#include <QMutex>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class AudioBackgroundTask;
class AudioInputProducer;
class AudioRingBuffer;
class Clock;
class SerialExecutor;
struct AudioInputCounters;

// The microphone input of one capture session. Records through one of two paths
// (CaptureConfig::captureBackend): a record stream of the sound server bound to the
// input the user chose, by its name (auhal, the default), or direct capture from the
// system's default ALSA device (avAudioEngine). On the audio thread every buffer is
// re-blocked to the tap size, reduced to one channel and written into a lock-free
// ring; a drain task hands the samples to the owner in chunks; watchdogs report
// silence and configuration changes.
//
// The owner calls start(), stop(), drainBufferedAudio() and the configuration
// operations from one thread, one at a time. Destroying a graph stops capture.
class AudioInputGraph {
public:
    struct SilenceStatistics {
        quint64 totalBuffers = 0;
        quint64 silentBuffers = 0;
        bool hasNonSilentSamples = false;
    };

    // What the graph uses of the rest of the system; tests replace pieces.
    struct Dependencies {
        // Makes the stream of a capture path; by default the platform's streams.
        std::function<std::unique_ptr<AudioInputStream>(CaptureAudioBackend)> makeStream;
        // The device the auhal path records from, resolved at every start; empty
        // for the default input. By default the input the user chose
        // (AudioDeviceManager).
        std::function<QString()> inputDeviceName;
        Clock *clock = nullptr; // the system clock when null
        std::function<void(const TrackedError &, const char *function)> reportError;
        std::function<void(LogLevel, const QString &)> log;
    };

    explicit AudioInputGraph(CaptureConfig config);
    AudioInputGraph(CaptureConfig config, Dependencies dependencies);
    ~AudioInputGraph();

    AudioInputGraph(const AudioInputGraph &) = delete;
    AudioInputGraph &operator=(const AudioInputGraph &) = delete;

    // The owner's callbacks; assign before start(). All run on the main thread.
    std::function<void()> onConfigurationChange; // queued, not awaited
    std::function<void()> onBackpressureWarning; // the drain task waits for it
    std::function<void(SilenceMetrics)> onSilenceDetected; // the watchdog waits for it

    // Starts capture; returns once audio flows. Runs on the graph's own thread,
    // never blocking the caller's.
    QCoro::Task<tl::expected<void, CaptureError>> start();
    // Immediate stop: what is still in the ring is dropped. Once per session.
    void stop();
    // Stops capture, lets the drain task hand over what is buffered for at most
    // `timeoutSeconds`, then logs the session summary. Once per session.
    QCoro::Task<void> drainBufferedAudio(double timeoutSeconds);
    // Starts the drain task and the silence watchdog after a successful start.
    void startBackgroundTasksIfNeeded();

    // Lets the silence watchdog, which signals once per start, signal again: after
    // a signal its owner chose not to act on.
    void rearmSilenceWatchdog();

    void configureSilenceDetection(qint64 minBufferCount, double timeoutSeconds);
    void setBufferHandler(AudioBufferHandler handler);

    // Any thread.
    std::optional<AudioFormat> inputFormat() const; // one channel at the delivered rate
    std::optional<AudioFormat> inputNodeFormat() const; // the device's own rate and channels
    bool isRunning() const;
    bool hasReceivedTap() const;
    std::optional<double> secondsSinceLastTap() const;
    SilenceStatistics silenceStatistics() const;
    std::optional<double> bufferedSeconds() const;
    double tapBufferDurationSeconds() const;

    // Whether the system's default input (the avAudioEngine path's ALSA default
    // device) has a usable format now.
    static tl::expected<bool, CaptureError> probeEngineInputFormatAvailable();

    // Frames per tap buffer for a rate: the configured duration clamped to
    // 100...400 ms, rounded, at least 1.
    static quint32 computeTapBufferSizeFrames(double sampleRate, double tapBufferDurationMs);

    const CaptureConfig &config() const { return m_config; }

private:
    class StreamEvents;

    tl::expected<void, CaptureError> performStart();
    tl::expected<void, CaptureError> startCatchingExceptions();
    tl::expected<void, CaptureError> startOnEngineQueue();
    tl::expected<void, CaptureError> startHALInput();
    tl::expected<void, CaptureError> failHALStep(
        AudioInputStreamError error, quint32 channelCount, double sampleRate);
    void beginStart();
    void beginRun(const AudioFormat &format, quint32 tapFrames, int producerMode);
    std::function<void(AudioInputStreamEvent)> streamEventHandler();
    void handleStreamEvent(quint64 generation, AudioInputStreamEvent event);

    void performOnEngineQueue(const std::function<void()> &work);
    void tearDown();
    void teardownGraph();
    void releaseBuffers();
    void cancelTask(std::shared_ptr<AudioBackgroundTask> &task);

    void setRunningSnapshot(bool running);
    void updateFormatSnapshots(
        const std::optional<AudioFormat> &inputFormat, const std::optional<AudioFormat> &inputNodeFormat);
    SessionSummarySnapshot makeSessionSummarySnapshot() const;
    void logSessionSummary(const SessionSummarySnapshot &snapshot);
    void startDrainTask();
    void startSilenceWatchdog();
    std::shared_ptr<AudioRingBuffer> currentRing() const;
    void log(LogLevel level, const QString &message) const;
    void report(const TrackedError &error, const char *function) const;

    const CaptureConfig m_config;
    Dependencies m_dependencies;
    Clock &m_clock;
    std::shared_ptr<AudioInputCounters> m_counters;
    std::shared_ptr<int> m_lifetime; // weak copies tell queued work whether the graph still exists

    // Engine thread only.
    std::unique_ptr<AudioInputStream> m_stream;
    std::unique_ptr<AudioInputProducer> m_producer;
    std::atomic<quint64> m_generation {0}; // bumped at every tear-down; stale stream events are ignored

    // Guarded by m_stateMutex; read from any thread.
    mutable QMutex m_stateMutex;
    std::optional<AudioFormat> m_inputFormatSnapshot;
    std::optional<AudioFormat> m_inputNodeFormatSnapshot;
    bool m_isRunningSnapshot = false;
    std::shared_ptr<AudioRingBuffer> m_ringBuffer;
    std::shared_ptr<AudioBackgroundTask> m_drainTask;
    std::shared_ptr<AudioBackgroundTask> m_silenceWatchdogTask;

    std::atomic<quint32> m_tapBufferSizeFrames {0};
    std::atomic<double> m_tapSampleRate {0};
    std::atomic<double> m_ringBufferSampleRate {0};
    std::atomic<quint32> m_tapBufferSizeFramesSnapshot {0}; // survive the tear-down, for the summary
    std::atomic<double> m_tapSampleRateSnapshot {0};
    std::atomic<bool> m_didStop {false};

    // Owner's thread, before start().
    double m_silenceTimeoutSeconds = 0;
    qint64 m_silenceMinBufferCount = 0;
    AudioBufferHandler m_bufferHandler;

    // Last: destroyed first, so work still queued on it runs while the rest is alive.
    std::unique_ptr<SerialExecutor> m_engineQueue;
};

} // namespace murmelo
