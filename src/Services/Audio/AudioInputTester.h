#pragma once

#include "Platform/AudioInputStream.h"

#include <QObject>
#include <QProperty>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class SerialExecutor;
class UserDefaults;

// The settings' microphone test: records the chosen input on a stream of its own
// (opened by name: the desktop's default source is never changed) and publishes a
// smoothed level and a falling peak, both 0...1, updated at the screen's refresh
// rate. The level of each 512-frame block is computed on the capture thread; the GUI
// thread only reads the latest one per tick. Stops when a dictation is about to
// start (AppNotificationCenter::stopAudioInputTester).
class AudioInputTester : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged BINDABLE bindableIsRunning)
    Q_PROPERTY(float level READ level NOTIFY levelChanged BINDABLE bindableLevel)
    Q_PROPERTY(float peakLevel READ peakLevel NOTIFY peakLevelChanged BINDABLE bindablePeakLevel)

public:
    struct Dependencies {
        std::function<std::unique_ptr<AudioInputStream>()> makeStream; // default: the sound server's
        std::shared_ptr<UserDefaults> userDefaults; // default: the standard store
        // Milliseconds between level updates; default: the screen's refresh rate (60 Hz
        // without a screen). 0: no timer, the owner calls tick().
        std::optional<int> tickIntervalMs;
    };

    static constexpr qint64 blockFrames = 512;
    static constexpr int maxStartRetries = 1;
    static constexpr int retryDelayMs = 350;
    static constexpr float dbFloor = -50.0f;
    static constexpr float dbCeiling = -12.0f;
    static constexpr float smoothingUp = 0.4f;
    static constexpr float smoothingDown = 0.15f;
    static constexpr float peakFallPerTick = 0.012f;
    static constexpr const char *startFailureReportKey = "Murmelo_InputTesterStartFailed_LastReport";

    explicit AudioInputTester(QObject *parent = nullptr);
    AudioInputTester(Dependencies dependencies, QObject *parent = nullptr);
    ~AudioInputTester() override;

    bool isRunning() const { return m_isRunning.value(); }
    QBindable<bool> bindableIsRunning() { return &m_isRunning; }
    float level() const { return m_level.value(); }
    QBindable<float> bindableLevel() { return &m_level; }
    float peakLevel() const { return m_peakLevel.value(); }
    QBindable<float> bindablePeakLevel() { return &m_peakLevel; }
    bool isStarting() const { return m_startPending; }

    void start(std::optional<QString> preferredDeviceUID = std::nullopt);
    void stop();
    void handleStopNotification();
    // One display tick: moves the level towards the input's and lets the peak fall.
    void tick();

    // The root mean square of the first two channels of interleaved frames.
    static float rmsLevel(const float *interleaved, qint64 frames, quint32 channelCount);
    // 20·log10(rms) mapped from dbFloor...dbCeiling onto 0...1.
    static float normalizedLevel(float rms);

Q_SIGNALS:
    void isRunningChanged();
    void levelChanged();
    void peakLevelChanged();

private:
    class LevelSink;
    struct Capture;

    QCoro::Task<void> startInternal(std::optional<QString> preferredDeviceUID, quint64 attempt);
    void tearDownAudio();
    void scheduleRetry(std::optional<QString> preferredDeviceUID, quint64 attempt);
    void reportStartFailure(const AudioInputStreamError &error);

    Dependencies m_dependencies;
    std::unique_ptr<SerialExecutor> m_queue; // the stream's blocking calls
    std::shared_ptr<Capture> m_capture; // the running stream and its sink
    std::shared_ptr<std::atomic<float>> m_rawLevel;
    QTimer m_ticks;
    quint64 m_attempt = 0; // bumped by every start and stop; older starts give up
    bool m_startPending = false;
    int m_startRetryCount = 0;

    Q_OBJECT_BINDABLE_PROPERTY(AudioInputTester, bool, m_isRunning, &AudioInputTester::isRunningChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AudioInputTester, float, m_level, &AudioInputTester::levelChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AudioInputTester, float, m_peakLevel, &AudioInputTester::peakLevelChanged)
};

} // namespace murmelo
