#include "Services/Audio/AudioInputTester.h"

#include "Platform/UserDefaults.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Support/AppNotificationCenter.h"
#include "Support/Async/SerialExecutor.h"
#include "Support/Logger.h"
#include "Support/ThrottleGate.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

// The sound server's "not supported" (PA_ERR_NOTSUPPORTED): a format the source
// could not take at this moment, worth one more try.
constexpr int soundServerNotSupported = 19;

int screenTickIntervalMs()
{
    double rate = 0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            rate = screen->refreshRate();
    }
    if (!(rate >= 1))
        rate = 60;
    return std::max(1, int(std::lround(1000.0 / rate)));
}

} // namespace

// Cuts the captured audio into blocks of 512 frames and stores each block's level.
// Runs on the stream's audio thread: no allocation, lock or log.
class AudioInputTester::LevelSink final : public AudioInputSink {
public:
    LevelSink(std::shared_ptr<std::atomic<float>> rawLevel, quint32 channelCount)
        : m_rawLevel(std::move(rawLevel))
        , m_channels(std::min<quint32>(channelCount, 2))
        , m_stride(channelCount)
    {
    }

    void consumeAudio(const float *interleaved, qint64 frameCount) noexcept override
    {
        if (m_channels == 0)
            return;
        for (qint64 frame = 0; frame < frameCount; ++frame) {
            const float *samples = interleaved + frame * m_stride;
            for (quint32 channel = 0; channel < m_channels; ++channel)
                m_sumOfSquares += samples[channel] * samples[channel];
            if (++m_frames == blockFrames) {
                const float rms = std::sqrt(m_sumOfSquares / float(blockFrames * m_channels));
                m_rawLevel->store(normalizedLevel(rms), std::memory_order_relaxed);
                m_sumOfSquares = 0;
                m_frames = 0;
            }
        }
    }
    void audioLost() noexcept override { }

private:
    std::shared_ptr<std::atomic<float>> m_rawLevel;
    const quint32 m_channels;
    const quint32 m_stride;
    float m_sumOfSquares = 0;
    qint64 m_frames = 0;
};

// One run's stream and sink; touched on the tester's queue only.
struct AudioInputTester::Capture {
    std::unique_ptr<AudioInputStream> stream;
    std::unique_ptr<LevelSink> sink;
};

AudioInputTester::AudioInputTester(QObject *parent)
    : AudioInputTester(Dependencies {}, parent)
{
}

AudioInputTester::AudioInputTester(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_queue(std::make_unique<SerialExecutor>(QStringLiteral("audio.input.tester")))
    , m_rawLevel(std::make_shared<std::atomic<float>>(0.0f))
{
    if (!m_dependencies.makeStream)
        m_dependencies.makeStream = [] { return AudioInputStream::createSoundServerStream(); };
    if (!m_dependencies.userDefaults)
        m_dependencies.userDefaults = UserDefaults::standard();
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, &AudioInputTester::tick);
    connect(&AppNotificationCenter::shared(), &AppNotificationCenter::stopAudioInputTester, this,
        &AudioInputTester::handleStopNotification);
}

AudioInputTester::~AudioInputTester()
{
    ++m_attempt;
    m_ticks.stop();
    tearDownAudio();
    m_queue.reset(); // runs the tear-down before the tester goes
}

float AudioInputTester::rmsLevel(const float *interleaved, qint64 frames, quint32 channelCount)
{
    if (!interleaved || frames <= 0 || channelCount == 0)
        return 0;
    const quint32 channels = std::min<quint32>(channelCount, 2);
    float sum = 0;
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (quint32 channel = 0; channel < channels; ++channel) {
            const float sample = interleaved[frame * channelCount + channel];
            sum += sample * sample;
        }
    }
    return std::sqrt(sum / float(frames * channels));
}

float AudioInputTester::normalizedLevel(float rms)
{
    if (!(rms > 0))
        return 0;
    const float dbfs = 20.0f * std::log10(rms);
    const float level = (dbfs - dbFloor) / (dbCeiling - dbFloor);
    return std::max(0.0f, std::min(1.0f, level));
}

void AudioInputTester::start(std::optional<QString> preferredDeviceUID)
{
    if (isRunning())
        return;
    const quint64 attempt = ++m_attempt; // a pending start gives up
    m_startRetryCount = 0;
    m_startPending = true;
    QCoro::Task<void> starting = startInternal(std::move(preferredDeviceUID), attempt);
    Q_UNUSED(starting);
}

QCoro::Task<void> AudioInputTester::startInternal(std::optional<QString> preferredDeviceUID, quint64 attempt)
{
    QPointer<AudioInputTester> self(this);
    auto capture = std::make_shared<Capture>();
    auto rawLevel = m_rawLevel;
    auto makeStream = m_dependencies.makeStream;
    const double blockMs = 1000.0 * double(blockFrames) / 48000.0;
    struct Outcome {
        tl::expected<void, AudioInputStreamError> started;
        bool invalidFormat = false;
        bool preferredMissing = false;
    };
    // Opening and starting block on the sound server: on the tester's own thread.
    auto opening = m_queue->run([capture, rawLevel, makeStream, preferredDeviceUID, blockMs]() -> Outcome {
        Outcome outcome;
        capture->stream = makeStream();
        auto format = capture->stream->open({preferredDeviceUID.value_or(QString()), blockMs});
        if (!format && preferredDeviceUID && format.error().kind == AudioInputStreamError::Kind::noDevice) {
            outcome.preferredMissing = true;
            format = capture->stream->open({QString(), blockMs});
        }
        if (!format) {
            outcome.started = tl::unexpected(format.error());
            return outcome;
        }
        if (!(format->sampleRate > 0) || format->channelCount == 0) {
            outcome.invalidFormat = true;
            return outcome;
        }
        capture->sink = std::make_unique<LevelSink>(rawLevel, format->channelCount);
        outcome.started = capture->stream->start(capture->sink.get(), [](AudioInputStreamEvent) {});
        return outcome;
    });
    const Outcome outcome = co_await std::move(opening);
    if (!self)
        co_return;
    m_capture = capture;
    if (attempt != m_attempt) {
        // Stopped, or started anew, while the stream opened: it must not stay open.
        tearDownAudio();
        co_return;
    }
    if (outcome.preferredMissing)
        Logger::warning(
            QStringLiteral("AudioInputTester: Failed to set preferred input device"), LogCategory::audio);
    if (outcome.invalidFormat) {
        Logger::warning(QStringLiteral("AudioInputTester: Invalid input format"), LogCategory::audio);
        tearDownAudio();
        m_startPending = false;
        co_return;
    }
    if (!outcome.started) {
        const AudioInputStreamError &error = outcome.started.error();
        tearDownAudio();
        if (error.status == soundServerNotSupported && m_startRetryCount < maxStartRetries) {
            ++m_startRetryCount;
            scheduleRetry(preferredDeviceUID, attempt);
            co_return;
        }
        reportStartFailure(error);
        m_startPending = false;
        co_return;
    }
    m_startPending = false;
    m_isRunning = true;
    const int interval = m_dependencies.tickIntervalMs.value_or(screenTickIntervalMs());
    if (interval > 0)
        m_ticks.start(interval);
    Logger::debug(QStringLiteral("AudioInputTester started"), LogCategory::audio);
}

void AudioInputTester::scheduleRetry(std::optional<QString> preferredDeviceUID, quint64 attempt)
{
    QTimer::singleShot(retryDelayMs, this, [this, preferredDeviceUID, attempt] {
        if (attempt != m_attempt)
            return; // stopped or started anew during the wait
        QCoro::Task<void> retrying = startInternal(preferredDeviceUID, attempt);
        Q_UNUSED(retrying);
    });
}

void AudioInputTester::reportStartFailure(const AudioInputStreamError &error)
{
    if (!ThrottleGate::shouldProceedOncePerDay(QString::fromLatin1(startFailureReportKey),
            QDateTime::currentDateTimeUtc(), *m_dependencies.userDefaults))
        return;
    ErrorReporter::report(TrackedError::audio({.code = QStringLiteral("input_tester_start_failed"),
                              .message = QStringLiteral("AudioInputTester failed to start"),
                              .operation = QStringLiteral("start_tester"),
                              .surface = QStringLiteral("audio_input_tester"),
                              .retryable = true,
                              .underlyingError = UnderlyingError {QStringLiteral("AudioInputStreamError"),
                                  qint64(error.status.value_or(0)), error.message}}),
        std::nullopt, ReportLogging::log, "startInternal(preferredDeviceUID:)");
}

void AudioInputTester::tearDownAudio()
{
    m_ticks.stop();
    std::shared_ptr<Capture> capture = std::move(m_capture);
    if (!capture || !m_queue)
        return;
    m_queue->post([capture] {
        if (capture->stream)
            capture->stream->stop(); // no sink call runs after this
        capture->stream.reset();
        capture->sink.reset();
    });
}

void AudioInputTester::stop()
{
    ++m_attempt; // a pending start or retry gives up
    m_startPending = false;
    m_startRetryCount = 0;
    tearDownAudio();
    m_rawLevel->store(0);
    m_level = 0.0f;
    m_peakLevel = 0.0f;
    m_isRunning = false;
    Logger::debug(QStringLiteral("AudioInputTester stopped"), LogCategory::audio);
}

void AudioInputTester::handleStopNotification()
{
    // A start still on its way would open the microphone during the dictation.
    if (isRunning() || m_startPending)
        stop();
}

void AudioInputTester::tick()
{
    const float raw = m_rawLevel->load(std::memory_order_relaxed);
    const float current = m_level.value();
    const float coefficient = raw > current ? smoothingUp : smoothingDown;
    const float next = current + coefficient * (raw - current);
    const float peak = m_peakLevel.value();
    m_level = next;
    m_peakLevel = raw > peak ? raw : std::max(next, peak - peakFallPerTick);
}

} // namespace murmelo
