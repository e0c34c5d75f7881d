#include "Services/Audio/Capture/CaptureCoordinatorDevices.h"

#include "Diagnostics/DiagnosticsEventStore.h"
#include "Platform/UserDefaults.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Analytics/ErrorReporting/SentryService.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <cmath>

namespace murmelo {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

DiagnosticsFields toDiagnostics(const AnalyticsProperties &properties)
{
    DiagnosticsFields fields;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (auto value = diagnosticsValue(it.value()))
            fields.insert(it.key(), *value);
    }
    return fields;
}

} // namespace

CaptureCoordinatorDevices::CaptureCoordinatorDevices(CaptureCoordinatorState &state,
    const CaptureConfig &config, Clock &clock, std::shared_ptr<UserDefaults> defaults)
    : m_state(state)
    , m_config(config)
    , m_clock(clock)
    , m_defaults(std::move(defaults))
{
}

QCoro::Task<DeviceInfo> CaptureCoordinatorDevices::resolveCurrentInputDevice()
{
    const QList<AudioInputDevice> devices = co_await AudioDeviceManager::listInputDevicesAsync();
    for (const AudioInputDevice &device : devices) {
        if (device.isDefault)
            co_return DeviceInfo::fromDevice(device);
    }
    co_return DeviceInfo::unknown();
}

double CaptureCoordinatorDevices::uptime() const
{
    return std::chrono::duration<double>(m_clock.monotonic()).count();
}

// ---- start input readiness ----

StartInputReadiness CaptureCoordinatorDevices::evaluateStartInputReadiness(
    const std::optional<QString> &preferredUID, const std::optional<QString> &defaultUID,
    const std::optional<InputFormatSignature> &physicalFormat, bool engineInputFormatReady)
{
    if (!defaultUID || defaultUID->isEmpty())
        return StartInputReadiness::waitingForDefaultInput;
    if (preferredUID && *preferredUID != *defaultUID)
        return StartInputReadiness::waitingForPreferredInput;
    if (!physicalFormat || !(physicalFormat->sampleRate > 0) || physicalFormat->channelCount == 0)
        return StartInputReadiness::waitingForPhysicalFormat;
    if (!engineInputFormatReady)
        return StartInputReadiness::waitingForEngineInputFormat;
    return StartInputReadiness::ready;
}

CaptureCoordinatorDevices::Observation CaptureCoordinatorDevices::observeInput() const
{
    Observation observation;
    observation.defaultUID = AudioDeviceManager::defaultInputDeviceUID();
    const bool hal = m_config.captureBackend == CaptureAudioBackend::auhal;
    std::optional<AudioDeviceManager::DefaultInputInfo> snapshot;
    if (hal)
        snapshot = AudioDeviceManager::defaultInputDeviceInfo();
    if (snapshot) {
        observation.defaultUID = snapshot->uid;
        observation.physicalFormat = InputFormatSignature {snapshot->sampleRate, snapshot->channelCount};
    } else if (auto format = AudioDeviceManager::defaultInputDevice()) {
        observation.physicalFormat = InputFormatSignature {format->sampleRate, format->channelCount};
    }
    if (hal) {
        observation.engineFormatReady = snapshot.has_value();
    } else {
        auto probed = AudioInputGraph::probeEngineInputFormatAvailable();
        observation.engineFormatReady = probed && *probed;
    }
    return observation;
}

QCoro::Task<tl::expected<void, CaptureError>> CaptureCoordinatorDevices::waitForStartInputReadiness(
    std::optional<QString> preferredUID, bool inputIsBluetooth)
{
    const double maximumWait = inputIsBluetooth ? 0.9 : 0.4;
    const double start = uptime();
    const double deadline = start + maximumWait;
    const bool hal = m_config.captureBackend == CaptureAudioBackend::auhal;
    const QString source = hal ? QStringLiteral("hal") : QStringLiteral("av_audio_engine");
    const QString label = preferredUID ? QStringLiteral("preferred input") : QStringLiteral("default input");

    Observation observation = observeInput();
    StartInputReadiness readiness = evaluateStartInputReadiness(
        preferredUID, observation.defaultUID, observation.physicalFormat, observation.engineFormatReady);
    Logger::debug(QStringLiteral("Waiting for input device readiness: %1").arg(label), LogCategory::audio);
    while (readiness != StartInputReadiness::ready) {
        if (!(uptime() < deadline))
            break;
        co_await m_clock.sleep(std::chrono::milliseconds(50));
        observation = observeInput();
        readiness = evaluateStartInputReadiness(
            preferredUID, observation.defaultUID, observation.physicalFormat, observation.engineFormatReady);
    }
    if (readiness == StartInputReadiness::ready) {
        Logger::debug(
            QStringLiteral("Input device ready for capture start: %1, source=%2").arg(label, source),
            LogCategory::audio);
        co_return tl::expected<void, CaptureError> {};
    }

    const qint64 waitedMs = qint64(std::round((uptime() - start) * 1000));
    const QList<AudioInputDevice> devices = co_await AudioDeviceManager::listInputDevicesAsync();
    std::optional<AudioInputDevice> current;
    for (const AudioInputDevice &device : devices) {
        if (observation.defaultUID && device.id == *observation.defaultUID) {
            current = device;
            break;
        }
    }
    const bool matches
        = !preferredUID || (observation.defaultUID && *preferredUID == *observation.defaultUID);
    AnalyticsProperties record {
        {QStringLiteral("readiness"), enumToString(readiness)},
        {QStringLiteral("waited_ms"), waitedMs},
        {QStringLiteral("capture_backend"), enumToString(m_config.captureBackend)},
        {QStringLiteral("readiness_source"), source},
        {QStringLiteral("preferred_input_requested"), preferredUID.has_value()},
        {QStringLiteral("default_input_present"), observation.defaultUID.has_value()},
        {QStringLiteral("default_matches_expected"), matches},
        {QStringLiteral("current_default_category"),
            current ? current->transportCategory() : QStringLiteral("unknown")},
        {QStringLiteral("current_default_bt"), current ? current->isBluetooth() : false},
        {QStringLiteral("is_bluetooth"), inputIsBluetooth},
        {QStringLiteral("sample_rate_hz"),
            observation.physicalFormat ? observation.physicalFormat->sampleRate : 0.0},
        {QStringLiteral("channel_count"),
            qint64(observation.physicalFormat ? observation.physicalFormat->channelCount : 0)},
        {QStringLiteral("engine_input_format_ready"), observation.engineFormatReady},
    };
    m_state.lastStartInputReadinessFailureMetadata = record;
    DiagnosticsEventStore::shared().record(
        QStringLiteral("capture_start_input_not_ready"), toDiagnostics(record));
    Logger::warning(
        QStringLiteral("Input device not ready for capture start (readiness=%1, preferredRequested=%2, "
                       "defaultPresent=%3, defaultMatchesExpected=%4)")
            .arg(enumToString(readiness), flag(preferredUID.has_value()),
                flag(observation.defaultUID.has_value()), flag(matches)),
        LogCategory::audio);
    co_return tl::unexpected(CaptureError::noInputDevice());
}

// ---- device readiness after a wake ----

QCoro::Task<tl::expected<void, CaptureError>> CaptureCoordinatorDevices::ensureDevicesReadyAfterWake(
    QString context, std::function<void(const QString &, const QString &)> warnUser)
{
    if (!m_state.lastWakeUptime)
        co_return tl::expected<void, CaptureError> {};
    const double elapsed = uptime() - *m_state.lastWakeUptime;
    if (!(elapsed < wakeDeviceCheckWindowSeconds))
        co_return tl::expected<void, CaptureError> {};
    const Observation observation = observeInput();
    const auto description = co_await AudioDeviceManager::defaultInputDeviceClassification();
    const bool hasDefault = observation.defaultUID.has_value();
    const bool hasFormat = observation.physicalFormat.has_value();
    if (hasDefault && hasFormat)
        co_return tl::expected<void, CaptureError> {};

    Logger::warning(
        QStringLiteral("Audio devices not ready after wake; blocking %1").arg(context), LogCategory::audio);
    if (warnUser) {
        warnUser(QStringLiteral("Microphone not ready"),
            QStringLiteral("Audio devices are still waking up. Try again in a moment."));
    }
    if (!m_state.didReportWakeDeviceNotReady) {
        m_state.didReportWakeDeviceNotReady = true;
        const qint64 elapsedMs = qint64(std::round(elapsed * 1000));
        AnalyticsProperties properties {
            {QStringLiteral("context"), sanitizedAnalyticsString(context, QStringLiteral("unknown"), 32)},
            {QStringLiteral("elapsed_ms"), elapsedMs},
            {QStringLiteral("has_default_input"), hasDefault},
            {QStringLiteral("has_physical_format"), hasFormat},
            {QStringLiteral("default_input_present"), hasDefault},
        };
        if (observation.physicalFormat) {
            properties.insert(QStringLiteral("sample_rate_hz"), observation.physicalFormat->sampleRate);
            properties.insert(
                QStringLiteral("channel_count"), qint64(observation.physicalFormat->channelCount));
        }
        if (description) {
            properties.insert(QStringLiteral("default_input_category"),
                sanitizedAnalyticsString(description->transportCategory, QStringLiteral("unknown"), 32));
            properties.insert(QStringLiteral("default_input_aggregate"), description->isAggregate);
        }
        ErrorReporter::report(TrackedError::audio({.code = QStringLiteral("device_not_ready_after_wake"),
                                  .message = QStringLiteral("Audio devices not ready after wake"),
                                  .operation = context,
                                  .surface = QStringLiteral("capture_coordinator"),
                                  .severity = TrackedError::Severity::warning,
                                  .retryable = true,
                                  .extraProperties = properties}),
            std::nullopt, ReportLogging::log, "ensureDevicesReadyAfterWake(context:)");
        DiagnosticsEventStore::shared().record(QStringLiteral("audio_device_not_ready_after_wake"),
            DiagnosticsFields {
                {QStringLiteral("context"), context},
                {QStringLiteral("elapsed_ms"), elapsedMs},
                {QStringLiteral("has_default_input"), hasDefault},
                {QStringLiteral("has_physical_format"), hasFormat},
                {QStringLiteral("default_input_present"), hasDefault},
                {QStringLiteral("default_input_category"),
                    description ? description->transportCategory : QStringLiteral("unknown")},
                {QStringLiteral("default_input_aggregate"), description ? description->isAggregate : false},
            });
    }
    co_return tl::unexpected(CaptureError::noInputDevice());
}

// ---- session input format ----

std::optional<InputFormatSignature> CaptureCoordinatorDevices::currentPhysicalInputSignature() const
{
    if (m_config.captureBackend == CaptureAudioBackend::auhal) {
        if (auto snapshot = AudioDeviceManager::defaultInputDeviceInfo())
            return InputFormatSignature {snapshot->sampleRate, snapshot->channelCount};
    }
    if (auto format = AudioDeviceManager::defaultInputDevice())
        return InputFormatSignature {format->sampleRate, format->channelCount};
    return std::nullopt;
}

void CaptureCoordinatorDevices::refreshSessionInputFormat(const AudioInputGraph &graph)
{
    if (auto physical = currentPhysicalInputSignature()) {
        m_state.sessionInputFormat = physical;
        return;
    }
    if (auto format = graph.inputFormat())
        m_state.sessionInputFormat = InputFormatSignature {format->sampleRate, format->channelCount};
}

// ---- drain bookkeeping ----

double CaptureCoordinatorDevices::drainTimeout(const AudioInputGraph &graph) const
{
    const double cap = std::max(0.0, m_config.stopDrainTimeoutSeconds);
    const double buffered = graph.bufferedSeconds().value_or(0.0);
    const double need = std::max(minimumDrainTimeoutSeconds, buffered + graph.tapBufferDurationSeconds());
    return std::min(cap, need);
}

void CaptureCoordinatorDevices::addCaptureBreadcrumb(const QString &message)
{
    SentryService::shared().addBreadcrumb(QStringLiteral("capture"), message);
}

// ---- zero-frame policy ----

ZeroFrameDecision CaptureCoordinatorDevices::zeroFrameDecision(
    const std::optional<QString> &stopReason, const std::optional<double> &bufferedSecondsAtStop) const
{
    if (stopReason && bufferedSecondsAtStop) {
        const bool received = m_state.flags && m_state.flags->didReceiveAudioBuffer.load();
        const double buffered = *bufferedSecondsAtStop;
        const bool quickUserStop = !received && *stopReason == QLatin1String("user")
            && !(buffered > 0.01 || std::isnan(buffered)) && m_state.sessionStartUptime;
        if (quickUserStop) {
            const double elapsed = uptime() - *m_state.sessionStartUptime;
            if (elapsed < 1.0) {
                return ZeroFrameDecision {false, elapsed, m_state.consecutiveZeroFrameSegments, false,
                    QStringLiteral("short_stop")};
            }
        }
    }
    const int next = m_state.consecutiveZeroFrameSegments + 1;
    if (next < zeroFrameReportThreshold)
        return ZeroFrameDecision {false, std::nullopt, next, true, QStringLiteral("below_threshold")};
    const std::optional<QDateTime> last
        = m_defaults ? m_defaults->dateValue(QString::fromLatin1(zeroFrameLastReportKey)) : std::nullopt;
    if (!last || last->secsTo(m_clock.now()) >= zeroFrameReportIntervalSeconds)
        return ZeroFrameDecision {true, std::nullopt, next, true, std::nullopt};
    return ZeroFrameDecision {false, std::nullopt, next, true, QStringLiteral("daily_throttle")};
}

void CaptureCoordinatorDevices::handleZeroFrameResult(const ZeroFrameDecision &decision,
    const QString &context, const std::optional<double> &bufferedSecondsAtStop, bool didReceiveAudioBuffer)
{
    if (decision.shouldCount)
        m_state.consecutiveZeroFrameSegments = decision.nextCount;
    if (decision.shouldReport) {
        if (m_defaults)
            m_defaults->set(QString::fromLatin1(zeroFrameLastReportKey), UserDefaults::Value(m_clock.now()));
        AnalyticsProperties properties {
            {QStringLiteral("context"), sanitizedAnalyticsString(context, QStringLiteral("unknown"), 64)},
            {QStringLiteral("consecutive_zero_frame_segments"), qint64(decision.nextCount)},
            {QStringLiteral("did_receive_audio"), didReceiveAudioBuffer},
            {QStringLiteral("device_uid"),
                sanitizedAnalyticsString(m_state.currentDevice.uid, QStringLiteral("unknown"), 80)},
        };
        if (bufferedSecondsAtStop)
            properties.insert(QStringLiteral("buffered_seconds_at_stop"), *bufferedSecondsAtStop);
        ErrorReporter::report(TrackedError::audio({.code = QStringLiteral("segment_zero_frames"),
                                  .message = QStringLiteral("Segment closed with zero audio frames"),
                                  .operation = QStringLiteral("segment_close"),
                                  .surface = QStringLiteral("capture_coordinator"),
                                  .extraProperties = properties}),
            std::nullopt, ReportLogging::log,
            "handleZeroFrameResult(decision:context:bufferedSecondsAtStop:)");
        return;
    }
    const QString suppression = decision.suppressionReason.value_or(QStringLiteral("suppressed"));
    DiagnosticsFields fields {
        {QStringLiteral("reason"), context},
        {QStringLiteral("did_receive_audio"), didReceiveAudioBuffer},
        {QStringLiteral("consecutive_zero_frame_segments"), qint64(decision.nextCount)},
        {QStringLiteral("report_threshold"), qint64(zeroFrameReportThreshold)},
        {QStringLiteral("suppression_reason"), suppression},
    };
    if (bufferedSecondsAtStop)
        fields.insert(QStringLiteral("buffered_seconds_at_stop"), *bufferedSecondsAtStop);
    if (decision.elapsedSeconds)
        fields.insert(QStringLiteral("elapsed_ms"), qint64(std::round(*decision.elapsedSeconds * 1000)));
    DiagnosticsEventStore::shared().record(QStringLiteral("segment_zero_frames_suppressed"), fields);
    Logger::info(QStringLiteral("Suppressed zero-frame segment error (reason=%1, suppression=%2)")
                     .arg(context, suppression),
        LogCategory::audio);
}

} // namespace murmelo
