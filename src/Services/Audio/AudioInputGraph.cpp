#include "Services/Audio/AudioInputGraph.h"

#include "Platform/ExceptionCatcher.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/AudioBackgroundTask.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputCounters.h"
#include "Services/Audio/AudioInputGraphReports.h"
#include "Services/Audio/AudioInputProducer.h"
#include "Services/Audio/AudioRingBuffer.h"
#include "Services/Audio/AudioTaskThread.h"
#include "Services/Audio/SilenceWatchdog.h"
#include "Support/Async/Clock.h"
#include "Support/Async/SerialExecutor.h"
#include "Support/Logger.h"

#include <QFuture>

#include <cmath>

namespace murmelo {

namespace {

constexpr double minimumRingSampleRate = 48000.0;

AudioInputGraph::Dependencies withDefaults(AudioInputGraph::Dependencies dependencies)
{
    if (!dependencies.makeStream) {
        dependencies.makeStream = [](CaptureAudioBackend backend) {
            return backend == CaptureAudioBackend::auhal ? AudioInputStream::createSoundServerStream()
                                                         : AudioInputStream::createDirectDeviceStream();
        };
    }
    if (!dependencies.inputDeviceName)
        dependencies.inputDeviceName = [] { return AudioDeviceManager::captureInputDeviceUID(); };
    if (!dependencies.reportError) {
        dependencies.reportError = [](const TrackedError &error, const char *function) {
            ErrorReporter::report(error, std::nullopt, ReportLogging::log, function);
        };
    }
    if (!dependencies.log) {
        dependencies.log
            = [](LogLevel level, const QString &message) { Logger::log(message, level, LogCategory::audio); };
    }
    return dependencies;
}

double tapDurationMs(const CaptureConfig &config)
{
    return std::min(std::max(config.tapBufferDurationMs, 100.0), 400.0);
}

QString wholeNumber(double value)
{
    return QString::number(qint64(std::trunc(value)));
}

AudioInputStreamError withDomain(AudioInputStreamError error, CaptureAudioBackend backend)
{
    if (error.domain.isEmpty())
        error.domain
            = backend == CaptureAudioBackend::auhal ? QStringLiteral("pulseaudio") : QStringLiteral("alsa");
    return error;
}

} // namespace

AudioInputGraph::AudioInputGraph(CaptureConfig config)
    : AudioInputGraph(std::move(config), Dependencies {})
{
}

AudioInputGraph::AudioInputGraph(CaptureConfig config, Dependencies dependencies)
    : m_config(std::move(config))
    , m_dependencies(withDefaults(std::move(dependencies)))
    , m_clock(m_dependencies.clock ? *m_dependencies.clock : Clock::system())
    , m_counters(std::make_shared<AudioInputCounters>())
    , m_lifetime(std::make_shared<int>(0))
    , m_engineQueue(std::make_unique<SerialExecutor>(QStringLiteral("audio.input.graph")))
{
}

AudioInputGraph::~AudioInputGraph()
{
    stop();
    // A graph that never stopped (never started) may still hold tasks or a stream.
    tearDown();
    m_lifetime.reset();
}

// ---- owner's configuration -------------------------------------------------------------

void AudioInputGraph::configureSilenceDetection(qint64 minBufferCount, double timeoutSeconds)
{
    m_silenceTimeoutSeconds = std::max(0.0, timeoutSeconds);
    m_silenceMinBufferCount = std::max<qint64>(0, minBufferCount);
}

void AudioInputGraph::setBufferHandler(AudioBufferHandler handler)
{
    m_bufferHandler = std::move(handler);
}

quint32 AudioInputGraph::computeTapBufferSizeFrames(double sampleRate, double tapBufferDurationMs)
{
    const double duration = std::min(std::max(tapBufferDurationMs, 100.0), 400.0);
    const double exact = sampleRate * duration / 1000.0;
    const double rounded = std::round(exact);
    if (!(rounded >= 1))
        return 1;
    return quint32(std::min(rounded, 4294967295.0));
}

// ---- getters ------------------------------------------------------------------------------

std::optional<AudioFormat> AudioInputGraph::inputFormat() const
{
    QMutexLocker lock(&m_stateMutex);
    if (!m_inputFormatSnapshot)
        return std::nullopt;
    return AudioFormat {m_inputFormatSnapshot->sampleRate, 1};
}

std::optional<AudioFormat> AudioInputGraph::inputNodeFormat() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_inputNodeFormatSnapshot;
}

bool AudioInputGraph::isRunning() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_isRunningSnapshot;
}

bool AudioInputGraph::hasReceivedTap() const
{
    return m_counters->firstTapTime.load() != 0;
}

std::optional<double> AudioInputGraph::secondsSinceLastTap() const
{
    const quint64 last = m_counters->lastTapTime.load();
    if (last == 0)
        return std::nullopt;
    const quint64 now = quint64(m_clock.monotonic().count());
    if (last >= now)
        return 0.0;
    return double(now - last) / 1e9;
}

AudioInputGraph::SilenceStatistics AudioInputGraph::silenceStatistics() const
{
    return SilenceStatistics {m_counters->totalBufferCount.load(), m_counters->silentBufferCount.load(),
        m_counters->hasNonSilentTime.load()};
}

std::optional<double> AudioInputGraph::bufferedSeconds() const
{
    const double rate = m_ringBufferSampleRate.load();
    if (!(rate > 0))
        return std::nullopt;
    const std::shared_ptr<AudioRingBuffer> ring = currentRing();
    return double(ring ? ring->availableSamples() : 0) / rate;
}

double AudioInputGraph::tapBufferDurationSeconds() const
{
    const double rate = m_tapSampleRate.load();
    const quint32 frames = m_tapBufferSizeFrames.load();
    return rate > 0 && frames != 0 ? double(frames) / rate : 0.0;
}

std::shared_ptr<AudioRingBuffer> AudioInputGraph::currentRing() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_ringBuffer;
}

void AudioInputGraph::setRunningSnapshot(bool running)
{
    QMutexLocker lock(&m_stateMutex);
    m_isRunningSnapshot = running;
}

void AudioInputGraph::updateFormatSnapshots(
    const std::optional<AudioFormat> &inputFormat, const std::optional<AudioFormat> &inputNodeFormat)
{
    auto valid = [](const std::optional<AudioFormat> &format) {
        return format && format->isValid() ? format : std::nullopt;
    };
    QMutexLocker lock(&m_stateMutex);
    m_inputFormatSnapshot = valid(inputFormat);
    m_inputNodeFormatSnapshot = valid(inputNodeFormat);
}

void AudioInputGraph::log(LogLevel level, const QString &message) const
{
    m_dependencies.log(level, message);
}

void AudioInputGraph::report(const TrackedError &error, const char *function) const
{
    m_dependencies.reportError(error, function);
}

// ---- start ------------------------------------------------------------------------------------

QCoro::Task<tl::expected<void, CaptureError>> AudioInputGraph::start()
{
    // The start runs on the graph's own thread; the caller only awaits it.
    auto outcome = m_engineQueue->submit([this] { return startCatchingExceptions(); });
    co_return co_await outcome;
}

tl::expected<void, CaptureError> AudioInputGraph::startCatchingExceptions()
{
    tl::expected<void, CaptureError> outcome;
    const auto caught = ExceptionCatcher::tryCall([this, &outcome] { outcome = startOnEngineQueue(); });
    if (caught)
        return outcome;
    // Taken before the tear-down clears the rates and formats they describe.
    const AnalyticsProperties properties = AudioInputGraphReports::startFailureProperties(caught.error(),
        m_tapSampleRate.load(), m_tapBufferSizeFrames.load(), inputFormat(), inputNodeFormat());
    tearDown();
    report(AudioInputGraphReports::startException(caught.error(), properties), "AudioInputGraph.start");
    return tl::unexpected(CaptureError::engineStartFailed(caught.error().localizedDescription));
}

void AudioInputGraph::beginStart()
{
    m_didStop = false;
    m_counters->producerStopped = false;
    setRunningSnapshot(false);
    updateFormatSnapshots(std::nullopt, std::nullopt);
    tearDown();
}

void AudioInputGraph::beginRun(const AudioFormat &format, quint32 tapFrames, int producerMode)
{
    m_tapSampleRate = format.sampleRate;
    m_tapSampleRateSnapshot = format.sampleRate;
    m_tapBufferSizeFrames = tapFrames;
    m_tapBufferSizeFramesSnapshot = tapFrames;
    const double ringRate = std::max(format.sampleRate, minimumRingSampleRate);
    auto ring = std::make_shared<AudioRingBuffer>(m_config.bufferCapacitySeconds, ringRate);
    {
        QMutexLocker lock(&m_stateMutex);
        m_ringBuffer = ring;
    }
    m_ringBufferSampleRate = ringRate;
    m_producer = std::make_unique<AudioInputProducer>(AudioInputProducer::Mode(producerMode), m_counters,
        ring, format.channelCount, qint64(tapFrames), m_clock);
}

tl::expected<void, CaptureError> AudioInputGraph::startOnEngineQueue()
{
    if (m_stream && m_stream->isRunning() && m_config.captureBackend == CaptureAudioBackend::avAudioEngine) {
        log(LogLevel::warning, QStringLiteral("Engine already running"));
        return {};
    }
    if (m_config.captureBackend == CaptureAudioBackend::auhal)
        return startHALInput();

    const CaptureAudioBackend backend = CaptureAudioBackend::avAudioEngine;
    beginStart();

    // This path follows the system's default input.
    const AudioInputStreamOptions options {QString(), tapDurationMs(m_config)};
    m_stream = m_dependencies.makeStream(backend);
    auto first = m_stream->open(options);
    if (!first && first.error().kind == AudioInputStreamError::Kind::noDevice)
        return tl::unexpected(CaptureError::noInputDevice());
    if (first && !first->isValid())
        return tl::unexpected(CaptureError::noInputDevice());

    AudioFormat firstFormat = first.value_or(AudioFormat {});
    std::optional<AudioInputStreamError> firstError;
    if (first) {
        const quint32 frames
            = computeTapBufferSizeFrames(firstFormat.sampleRate, m_config.tapBufferDurationMs);
        beginRun(firstFormat, frames, int(AudioInputProducer::Mode::engineTap));
        m_counters->reset();
        const std::optional<AudioFormat> device = m_stream->currentDeviceFormat();
        log(LogLevel::info,
            QStringLiteral("Starting engine (%1Hz, %2ch, tap=%3f, input=%4Hz/%5ch)")
                .arg(wholeNumber(firstFormat.sampleRate))
                .arg(firstFormat.channelCount)
                .arg(frames)
                .arg(wholeNumber(device ? device->sampleRate : 0))
                .arg(device ? device->channelCount : 0));
        auto started = m_stream->start(m_producer.get(), streamEventHandler());
        if (!started)
            firstError = withDomain(started.error(), backend);
    } else {
        firstError = withDomain(first.error(), backend);
    }

    AudioFormat format = firstFormat;
    if (firstError) {
        log(LogLevel::warning,
            QStringLiteral("Audio engine start failed; retrying (%1)")
                .arg(AudioInputGraphReports::describeAudioError(*firstError)));
        tearDown();
        m_stream = m_dependencies.makeStream(backend);
        auto retry = m_stream->open(options);
        const AudioFormat retryFormat = retry.value_or(AudioFormat {});
        if (!retryFormat.isValid()) {
            report(AudioInputGraphReports::engineStartFailedNoFormat(
                       *firstError, firstFormat, retryFormat.sampleRate),
                "startOnEngineQueue()");
            return tl::unexpected(CaptureError::engineStartFailed(
                AudioInputGraphReports::underlyingError(*firstError).localizedDescription));
        }
        const quint32 frames
            = computeTapBufferSizeFrames(retryFormat.sampleRate, m_config.tapBufferDurationMs);
        beginRun(retryFormat, frames, int(AudioInputProducer::Mode::engineTap));
        if (!first)
            m_counters->reset(); // the first attempt never got as far as resetting them
        auto started = m_stream->start(m_producer.get(), streamEventHandler());
        if (!started) {
            const AudioInputStreamError secondError = withDomain(started.error(), backend);
            const std::optional<AudioFormat> device = m_stream->currentDeviceFormat();
            tearDown();
            report(AudioInputGraphReports::engineStartFailedAfterRetry(
                       secondError, firstFormat, retryFormat, device ? device->sampleRate : 0),
                "startOnEngineQueue()");
            return tl::unexpected(CaptureError::engineStartFailed(
                AudioInputGraphReports::underlyingError(secondError).localizedDescription));
        }
        log(LogLevel::info,
            QStringLiteral("Audio engine started on retry (%1Hz)").arg(wholeNumber(retryFormat.sampleRate)));
        format = retryFormat;
    }

    updateFormatSnapshots(format, m_stream->currentDeviceFormat().value_or(format));
    setRunningSnapshot(m_stream->isRunning());
    log(LogLevel::info,
        QStringLiteral("Audio engine started (%1Hz, %2ch)")
            .arg(wholeNumber(format.sampleRate))
            .arg(format.channelCount));
    return {};
}

tl::expected<void, CaptureError> AudioInputGraph::startHALInput()
{
    const CaptureAudioBackend backend = CaptureAudioBackend::auhal;
    beginStart();

    m_stream = m_dependencies.makeStream(backend);
    auto opened
        = m_stream->open(AudioInputStreamOptions {m_dependencies.inputDeviceName(), tapDurationMs(m_config)});
    if (!opened && opened.error().kind == AudioInputStreamError::Kind::noDevice)
        return tl::unexpected(CaptureError::noInputDevice());
    if (opened && !opened->isValid())
        return tl::unexpected(CaptureError::noInputDevice());
    if (!opened)
        return failHALStep(withDomain(opened.error(), backend), 0, 0);

    const AudioFormat format = *opened;
    const quint32 frames = computeTapBufferSizeFrames(format.sampleRate, m_config.tapBufferDurationMs);
    beginRun(format, frames, int(AudioInputProducer::Mode::halRender));
    m_counters->reset();

    auto started = m_stream->start(m_producer.get(), streamEventHandler());
    if (!started)
        return failHALStep(withDomain(started.error(), backend), format.channelCount, format.sampleRate);

    updateFormatSnapshots(AudioFormat {format.sampleRate, 1}, format);
    setRunningSnapshot(true);
    log(LogLevel::info,
        QStringLiteral("HAL input started (%1Hz, %2ch, tap=%3f)")
            .arg(wholeNumber(format.sampleRate))
            .arg(format.channelCount)
            .arg(frames));
    return {};
}

tl::expected<void, CaptureError> AudioInputGraph::failHALStep(
    AudioInputStreamError error, quint32 channelCount, double sampleRate)
{
    const QString device = m_stream ? m_stream->deviceName() : QString();
    report(AudioInputGraphReports::auhalStartFailure(
               error.operation, error.status, channelCount, device, sampleRate),
        "AudioInputGraph.auhal.start");
    // Unwind the device; the ring and the tap sizes stay until the next tear-down.
    if (m_stream)
        m_stream->stop();
    m_stream.reset();
    return tl::unexpected(CaptureError::engineStartFailed(AudioInputGraphReports::halStepFailureText(error)));
}

tl::expected<bool, CaptureError> AudioInputGraph::probeEngineInputFormatAvailable()
{
    bool available = false;
    const auto caught = ExceptionCatcher::tryCall([&available] {
        auto stream = AudioInputStream::createDirectDeviceStream();
        const auto format = stream->open(AudioInputStreamOptions {QString(), 100.0});
        available = format && format->isValid();
    });
    if (!caught)
        return tl::unexpected(CaptureError::engineStartFailed(caught.error().localizedDescription));
    return available;
}

// ---- configuration changes ---------------------------------------------------------------

std::function<void(AudioInputStreamEvent)> AudioInputGraph::streamEventHandler()
{
    // Runs on the stream's thread: hand the event to the engine thread and return.
    const quint64 generation = m_generation.load();
    SerialExecutor *queue = m_engineQueue.get();
    std::weak_ptr<int> alive = m_lifetime;
    return [this, generation, queue, alive](AudioInputStreamEvent event) {
        queue->post([this, generation, alive, event] {
            if (alive.lock())
                handleStreamEvent(generation, event);
        });
    };
}

void AudioInputGraph::handleStreamEvent(quint64 generation, AudioInputStreamEvent event)
{
    if (generation != m_generation.load() || !m_stream)
        return; // from a run that has been torn down since
    const std::optional<AudioFormat> device = m_stream->currentDeviceFormat();
    if (m_config.captureBackend == CaptureAudioBackend::auhal) {
        // The device-bound path keeps capturing from the device it opened; the
        // snapshots describe the device as it is now.
        if (device)
            updateFormatSnapshots(AudioFormat {device->sampleRate, 1}, device);
        else
            updateFormatSnapshots(std::nullopt, std::nullopt);
        if (event == AudioInputStreamEvent::deviceLost)
            setRunningSnapshot(false);
        log(LogLevel::info,
            device ? QStringLiteral("HAL audio configuration change detected (input=%1Hz/%2ch)")
                         .arg(wholeNumber(device->sampleRate))
                         .arg(device->channelCount)
                   : QStringLiteral("HAL audio configuration change detected (no default input)"));
    } else {
        updateFormatSnapshots(device, device);
        setRunningSnapshot(m_stream->isRunning());
        log(LogLevel::info,
            QStringLiteral("Audio configuration change detected (input=%1Hz/%2ch)")
                .arg(wholeNumber(device ? device->sampleRate : 0))
                .arg(device ? device->channelCount : 0));
    }
    std::weak_ptr<int> alive = m_lifetime;
    postToMainThread([this, alive] {
        if (alive.lock() && onConfigurationChange)
            onConfigurationChange();
    });
}

// ---- tear-down and stop -----------------------------------------------------------------

void AudioInputGraph::performOnEngineQueue(const std::function<void()> &work)
{
    if (m_engineQueue->isCurrentThread()) {
        work();
        return;
    }
    m_engineQueue->submit(work).waitForFinished();
}

void AudioInputGraph::cancelTask(std::shared_ptr<AudioBackgroundTask> &task)
{
    if (task) {
        task->cancel();
        task.reset();
    }
}

void AudioInputGraph::tearDown()
{
    {
        QMutexLocker lock(&m_stateMutex);
        cancelTask(m_drainTask);
        cancelTask(m_silenceWatchdogTask);
    }
    performOnEngineQueue([this] { teardownGraph(); });
    releaseBuffers();
}

void AudioInputGraph::teardownGraph()
{
    m_generation++;
    if (m_stream) {
        m_stream->stop(); // no audio or event callback runs after this
        m_stream.reset();
    }
    if (m_producer)
        m_producer->flush(); // the stream has stopped: this thread is now the ring's only writer
    setRunningSnapshot(false);
    updateFormatSnapshots(std::nullopt, std::nullopt);
}

void AudioInputGraph::releaseBuffers()
{
    performOnEngineQueue([this] { m_producer.reset(); });
    m_tapBufferSizeFrames = 0;
    m_tapSampleRate = 0;
    m_ringBufferSampleRate = 0;
    QMutexLocker lock(&m_stateMutex);
    m_ringBuffer.reset();
    cancelTask(m_silenceWatchdogTask);
}

void AudioInputGraph::stop()
{
    if (m_didStop.exchange(true))
        return;
    m_counters->producerStopped = true;
    const SessionSummarySnapshot snapshot = makeSessionSummarySnapshot();
    tearDown();
    logSessionSummary(snapshot);
}

QCoro::Task<void> AudioInputGraph::drainBufferedAudio(double timeoutSeconds)
{
    if (m_didStop.exchange(true))
        co_return;
    performOnEngineQueue([this] { teardownGraph(); });
    // Only now: the tear-down hands over the last, partial buffer, and the drain task
    // must not end before it is in the ring.
    m_counters->producerStopped = true;

    std::shared_ptr<AudioBackgroundTask> drain;
    {
        QMutexLocker lock(&m_stateMutex);
        drain = m_drainTask;
    }
    if (drain) {
        const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
        const auto deadline = m_clock.monotonic() + limit;
        while (m_clock.monotonic() < deadline) {
            const std::shared_ptr<AudioRingBuffer> ring = currentRing();
            if (!ring || ring->availableSamples() == 0)
                break;
            co_await m_clock.sleep(std::chrono::milliseconds(AudioDrainTask::pollIntervalMs));
        }
        const std::shared_ptr<AudioRingBuffer> ring = currentRing();
        const qint64 remaining = ring ? ring->availableSamples() : 0;
        if (remaining > 0) {
            log(LogLevel::warning,
                QStringLiteral("Stop drain timed out with %1 samples buffered").arg(remaining));
            drain->cancel();
        }
        co_await drain->finished();
        QMutexLocker lock(&m_stateMutex);
        if (m_drainTask == drain)
            m_drainTask.reset();
    }
    const SessionSummarySnapshot snapshot = makeSessionSummarySnapshot();
    releaseBuffers();
    logSessionSummary(snapshot);
}

// ---- background tasks and summary ----------------------------------------------------------

void AudioInputGraph::startBackgroundTasksIfNeeded()
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_drainTask)
            return;
    }
    startDrainTask();
    startSilenceWatchdog();
}

void AudioInputGraph::rearmSilenceWatchdog()
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_stateMutex);
        cancelTask(m_silenceWatchdogTask);
    }
    m_counters->didSignalSilence = false;
    startSilenceWatchdog();
}

void AudioInputGraph::startDrainTask()
{
    AudioDrainTask::Parameters parameters;
    parameters.ring = currentRing();
    parameters.format = inputFormat();
    parameters.chunkSize = std::max<qint64>(1024, qint64(m_tapBufferSizeFrames.load()));
    parameters.counters = m_counters;
    parameters.backpressureThreshold = m_config.backpressureThreshold;
    parameters.onBackpressureWarning = onBackpressureWarning;
    parameters.handler = m_bufferHandler;
    parameters.clock = &m_clock;
    auto task = AudioDrainTask::start(std::move(parameters));
    QMutexLocker lock(&m_stateMutex);
    m_drainTask = std::move(task);
}

void AudioInputGraph::startSilenceWatchdog()
{
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_silenceWatchdogTask)
            return;
    }
    SilenceWatchdog::Parameters parameters;
    parameters.onSilenceDetected = onSilenceDetected;
    parameters.timeoutSeconds = m_silenceTimeoutSeconds;
    parameters.minBufferCount = m_silenceMinBufferCount;
    parameters.counters = m_counters;
    parameters.ring = currentRing();
    parameters.clock = &m_clock;
    parameters.log = m_dependencies.log;
    auto task = SilenceWatchdog::start(std::move(parameters));
    QMutexLocker lock(&m_stateMutex);
    m_silenceWatchdogTask = std::move(task);
}

SessionSummarySnapshot AudioInputGraph::makeSessionSummarySnapshot() const
{
    return SessionSummarySnapshot {inputFormat(), inputNodeFormat(), m_tapBufferSizeFramesSnapshot.load(),
        m_tapSampleRateSnapshot.load()};
}

void AudioInputGraph::logSessionSummary(const SessionSummarySnapshot &snapshot)
{
    const AudioInputCounters &counters = *m_counters;
    const SessionCounts counts {counters.totalBufferCount.load(), counters.silentBufferCount.load(),
        counters.droppedWriteCount.load(), counters.firstTapTime.load(), counters.lastTapTime.load()};
    log(LogLevel::info, AudioInputGraphReports::sessionSummaryLine(counts));
    if (const auto overflow = AudioInputGraphReports::ringBufferOverflow(counts, snapshot, m_config))
        report(*overflow, "logSessionSummary(snapshot:)");
    if (const auto cadence = AudioInputGraphReports::tapCadenceLine(counts, snapshot))
        log(LogLevel::info, *cadence);
}

} // namespace murmelo
