#include "Services/Audio/Capture/CaptureCoordinatorRoute.h"

#include "Diagnostics/DiagnosticsEventStore.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"
#include "Services/Audio/Capture/CaptureSessionFiles.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <QPointer>

namespace murmelo {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<InputFormatSignature> signatureOf(const std::optional<AudioFormat> &format)
{
    if (!format)
        return std::nullopt;
    return InputFormatSignature {format->sampleRate, format->channelCount};
}

void reportReconfiguration(const QString &code, const QString &message, const QString &surface,
    bool retryable, std::optional<UnderlyingError> underlying, AnalyticsProperties properties,
    const char *function)
{
    ErrorReporter::report(TrackedError::audio({.code = code,
                              .message = message,
                              .operation = QStringLiteral("reconfigure_device"),
                              .surface = surface,
                              .retryable = retryable,
                              .underlyingError = std::move(underlying),
                              .extraProperties = std::move(properties)}),
        std::nullopt, ReportLogging::log, function);
}

} // namespace

CaptureCoordinatorRoute::CaptureCoordinatorRoute(CaptureCoordinator &coordinator)
    : m_coordinator(coordinator)
{
}

AudioRouteChangeAction CaptureCoordinatorRoute::configurationChangeAction(
    bool inputChanged, bool formatChanged, bool inputUnavailable)
{
    if (inputChanged || inputUnavailable)
        return AudioRouteChangeAction::reconfigureDevice;
    return formatChanged ? AudioRouteChangeAction::verifyFormatStability
                         : AudioRouteChangeAction::outputOnlyNoRepair;
}

QString CaptureCoordinatorRoute::formatText(
    const std::optional<InputFormatSignature> &format, const QString &absent)
{
    if (!format)
        return absent;
    QString rate = QString::number(format->sampleRate, 'g', 17);
    if (!rate.contains(QLatin1Char('.')) && !rate.contains(QLatin1Char('e')))
        rate += QStringLiteral(".0");
    return QStringLiteral("%1Hz/%2ch").arg(rate).arg(format->channelCount);
}

std::optional<QString> CaptureCoordinatorRoute::currentInputDeviceUID() const
{
    return AudioDeviceManager::defaultInputDeviceUID();
}

std::optional<InputFormatSignature> CaptureCoordinatorRoute::physicalInputFormatSignature() const
{
    if (auto format = AudioDeviceManager::defaultInputDevice())
        return InputFormatSignature {format->sampleRate, format->channelCount};
    // The direct-device path has no server to ask, so no snapshot stands in for it.
    if (m_coordinator.config().captureBackend == CaptureAudioBackend::auhal) {
        if (auto info = AudioDeviceManager::defaultInputDeviceInfo())
            return InputFormatSignature {info->sampleRate, info->channelCount};
    }
    return std::nullopt;
}

bool CaptureCoordinatorRoute::inputFormatChanged(
    bool inputUnavailable, const std::optional<InputFormatSignature> &physical) const
{
    const std::optional<InputFormatSignature> &session = m_coordinator.m_session.sessionInputFormat;
    if (inputUnavailable)
        return session.has_value();
    return session != physical;
}

// ---- configuration changes ----

QCoro::Task<void> CaptureCoordinatorRoute::handleConfigurationChange()
{
    CaptureCoordinator &c = m_coordinator;
    CaptureCoordinatorState &s = c.m_session;
    if (c.state().kind != CaptureState::Kind::recording)
        co_return;
    const std::optional<QString> currentUID = currentInputDeviceUID();
    const bool inputChanged = currentUID != s.sessionInputDeviceUID;
    std::optional<InputFormatSignature> inputNode;
    std::optional<InputFormatSignature> engineInput;
    if (s.audioGraph) {
        inputNode = signatureOf(s.audioGraph->inputNodeFormat());
        engineInput = signatureOf(s.audioGraph->inputFormat());
    }
    const std::optional<InputFormatSignature> physical = physicalInputFormatSignature();
    const QString unknown = QStringLiteral("unknown");
    const QString physicalText = formatText(physical, unknown);
    const QString engineText = formatText(engineInput, unknown);
    const QString nodeText = formatText(inputNode, unknown);
    const QString previousText = formatText(s.sessionInputFormat, unknown);
    const bool inputUnavailable = !currentUID || !physical;
    const bool formatChanged = inputFormatChanged(inputUnavailable, physical);

    switch (configurationChangeAction(inputChanged, formatChanged, inputUnavailable)) {
    case AudioRouteChangeAction::outputOnlyNoRepair:
        Logger::info(QStringLiteral("Audio configuration change ignored (output-only, inputPresent=%1, "
                                    "physical=%2, engineInput=%3, inputNode=%4)")
                         .arg(flag(currentUID.has_value()), physicalText, engineText, nodeText),
            LogCategory::audio);
        s.lastOutputOnlyChangeUptime = c.m_devices.uptime();
        co_return;
    case AudioRouteChangeAction::verifyFormatStability:
        Logger::info(
            QStringLiteral("Audio configuration change detected (format-changed; verifying stability)"),
            LogCategory::audio);
        scheduleFormatStabilityCheck(currentUID, physical);
        co_return;
    case AudioRouteChangeAction::reconfigureDevice:
        break;
    }
    const bool previousPresent = s.sessionInputDeviceUID.has_value();
    co_await logAudioRoute(QStringLiteral("configuration_change"));
    Logger::warning(
        QStringLiteral("Audio configuration change detected (inputChanged=%1 formatChanged=%2 "
                       "inputUnavailable=%3 previousInputPresent=%4 currentInputPresent=%5 "
                       "previousFormat=%6 physicalInputFormat=%7 engineInputFormat=%8 "
                       "inputNodeFormat=%9)")
            .arg(flag(inputChanged), flag(formatChanged), flag(inputUnavailable), flag(previousPresent),
                flag(currentUID.has_value()), previousText, physicalText, engineText, nodeText),
        LogCategory::audio);
    s.lastConfigurationChangeUptime = c.m_devices.uptime();
    co_await requestDeviceReconfiguration();
}

void CaptureCoordinatorRoute::cancelPendingCheck()
{
    m_pendingCheck.cancel();
}

void CaptureCoordinatorRoute::scheduleFormatStabilityCheck(
    std::optional<QString> expectedUID, std::optional<InputFormatSignature> expectedSignature)
{
    m_pendingCheck.cancel();
    m_pendingCheck = CancellationSource();
    const CancellationToken token = m_pendingCheck.token();
    QPointer<CaptureCoordinator> self(&m_coordinator);
    Clock *clock = &m_coordinator.m_clock;
    auto check = [](QPointer<CaptureCoordinator> self, Clock *clock, CancellationToken token,
                     std::optional<QString> uid,
                     std::optional<InputFormatSignature> signature) -> QCoro::Task<void> {
        // A newer check or the reset cuts the wait short; the check then runs at once.
        auto wait
            = clock->sleep(std::chrono::milliseconds(qRound(formatStabilizationDelaySeconds * 1000)), token);
        co_await std::move(wait);
        if (self) {
            auto verification = self->m_route.verifyFormatStability(uid, signature);
            co_await std::move(verification);
        }
    }(self, clock, token, std::move(expectedUID), expectedSignature);
    Q_UNUSED(check);
}

QCoro::Task<void> CaptureCoordinatorRoute::verifyFormatStability(
    std::optional<QString> expectedUID, std::optional<InputFormatSignature> expectedSignature)
{
    CaptureCoordinator &c = m_coordinator;
    if (c.state().kind != CaptureState::Kind::recording || c.m_session.isReconfiguringAudio)
        co_return;
    const std::optional<QString> currentUID = currentInputDeviceUID();
    const std::optional<InputFormatSignature> current = physicalInputFormatSignature();
    const bool inputUnavailable = !currentUID || !current;
    const bool inputChanged = currentUID != c.m_session.sessionInputDeviceUID;
    const bool formatChanged = inputFormatChanged(inputUnavailable, current);
    if (!inputUnavailable && !inputChanged && !formatChanged) {
        Logger::info(
            QStringLiteral("Input format stabilized after configuration change; skipping reconfiguration"),
            LogCategory::audio);
        co_return;
    }
    if (currentUID == expectedUID && current == expectedSignature)
        Logger::info(QStringLiteral("Input format still changed after stabilization window; reconfiguring"),
            LogCategory::audio);
    else
        Logger::info(QStringLiteral(
                         "Input format changed again during stabilization; reconfiguring with latest state"),
            LogCategory::audio);
    co_await logAudioRoute(QStringLiteral("configuration_change"));
    c.m_session.lastConfigurationChangeUptime = c.m_devices.uptime();
    co_await requestDeviceReconfiguration();
}

QCoro::Task<void> CaptureCoordinatorRoute::logAudioRoute(QString reason)
{
    const QList<AudioInputDevice> inputs = co_await AudioDeviceManager::listInputDevicesAsync();
    const std::optional<QString> inputUID = AudioDeviceManager::defaultInputDeviceUID();
    const QList<AudioOutputDevice> outputs = co_await AudioDeviceManager::listOutputDevicesAsync();
    const std::optional<QString> outputUID = AudioDeviceManager::defaultOutputDeviceUID();
    QString inputCategory = QStringLiteral("unknown");
    bool inputBluetooth = false;
    for (const AudioInputDevice &device : inputs) {
        if (inputUID && device.id == *inputUID) {
            inputCategory = device.transportCategory();
            inputBluetooth = device.isBluetooth();
            break;
        }
    }
    QString outputCategory = QStringLiteral("unknown");
    bool outputBluetooth = false;
    for (const AudioOutputDevice &device : outputs) {
        if (outputUID && device.id == *outputUID) {
            outputCategory = device.transportCategory();
            outputBluetooth = device.isBluetooth();
            break;
        }
    }
    Logger::info(QStringLiteral("Audio route (%1): inputPresent=%2 (%3, bt=%4) outputPresent=%5 (%6, bt=%7)")
                     .arg(reason, flag(inputUID.has_value()), inputCategory, flag(inputBluetooth),
                         flag(outputUID.has_value()), outputCategory, flag(outputBluetooth)),
        LogCategory::audio);
    DiagnosticsFields fields {
        {QStringLiteral("reason"), reason},
        {QStringLiteral("input_present"), inputUID.has_value()},
        {QStringLiteral("input_category"), inputCategory},
        {QStringLiteral("input_bt"), inputBluetooth},
        {QStringLiteral("output_present"), outputUID.has_value()},
        {QStringLiteral("output_category"), outputCategory},
        {QStringLiteral("output_bt"), outputBluetooth},
    };
    if (const std::optional<QString> sessionID = m_coordinator.currentSessionID())
        fields.insert(QStringLiteral("session_id"), *sessionID);
    DiagnosticsEventStore::shared().record(QStringLiteral("audio_route"), fields);
}

// ---- rebuilding the input ----

QCoro::Task<CaptureCoordinatorRoute::RebuildResult> CaptureCoordinatorRoute::restartInput(
    quint64 generation, QString reason)
{
    CaptureCoordinator &c = m_coordinator;
    AudioInputGraph *graph = c.m_session.audioGraph.get();
    co_await c.drainGraph(reason);
    if (!c.isCurrent(generation))
        co_return RebuildResult {RebuildOutcome::abandoned, std::nullopt};
    auto closing = c.finalizeCurrentSegmentIfNeeded(reason);
    auto closed = co_await std::move(closing);
    if (!c.isCurrent(generation))
        co_return RebuildResult {RebuildOutcome::abandoned, std::nullopt};
    if (!closed) {
        auto failing = c.transitionToError(closed.error());
        co_await std::move(failing);
        co_return RebuildResult {RebuildOutcome::segmentCloseFailed, closed.error()};
    }
    // A stop, pause or reset during the waits keeps the microphone closed.
    if (!mayContinue(generation))
        co_return RebuildResult {RebuildOutcome::abandoned, std::nullopt};
    // With no input left the sound server's default source is an output's monitor:
    // recording it would capture what the machine plays, not the user.
    if (c.config().captureBackend == CaptureAudioBackend::auhal && !currentInputDeviceUID())
        co_return RebuildResult {RebuildOutcome::startFailed, CaptureError::noInputDevice()};
    auto started = co_await graph->start();
    if (!c.isCurrent(generation))
        co_return RebuildResult {RebuildOutcome::abandoned, std::nullopt}; // the graph went with its session
    if (!mayContinue(generation)) {
        graph->stop();
        co_return RebuildResult {RebuildOutcome::abandoned, std::nullopt};
    }
    if (!started)
        co_return RebuildResult {RebuildOutcome::startFailed, started.error()};
    if (!graph->inputFormat())
        co_return RebuildResult {RebuildOutcome::noInputFormat, std::nullopt};
    c.m_devices.refreshSessionInputFormat(*graph);
    graph->startBackgroundTasksIfNeeded();
    co_return RebuildResult {RebuildOutcome::restarted, std::nullopt};
}

// ---- device reconfiguration ----

QCoro::Task<void> CaptureCoordinatorRoute::requestDeviceReconfiguration()
{
    CaptureCoordinatorState &s = m_coordinator.m_session;
    if (s.isReconfiguringAudio) {
        s.pendingReconfiguration = true;
        co_return;
    }
    if (s.deviceReconfigurationCount < CaptureCoordinator::maxDeviceReconfigurations) {
        co_await performDeviceReconfiguration();
        co_return;
    }
    reportReconfiguration(QStringLiteral("device_reconfiguration_limit_exceeded"),
        QStringLiteral("Device reconfiguration limit exceeded; stopping capture"),
        QStringLiteral("capture_coordinator"), false, std::nullopt, {}, "requestDeviceReconfiguration()");
    co_await m_coordinator.requestStop(QStringLiteral("device_reconfiguration_limit"));
}

bool CaptureCoordinatorRoute::mayContinue(quint64 generation) const
{
    const CaptureCoordinator &c = m_coordinator;
    return c.isCurrent(generation) && c.state().kind == CaptureState::Kind::recording
        && !c.m_session.didRequestStop;
}

QCoro::Task<void> CaptureCoordinatorRoute::performDeviceReconfiguration()
{
    CaptureCoordinator &c = m_coordinator;
    CaptureCoordinatorState &s = c.m_session;
    if (c.state().kind != CaptureState::Kind::recording)
        co_return;
    if (!s.audioGraph) {
        reportReconfiguration(QStringLiteral("audio_graph_missing"),
            QStringLiteral("Missing audio graph during reconfiguration"),
            QStringLiteral("capture_coordinator"), false, std::nullopt, {}, "performDeviceReconfiguration()");
        co_await c.requestStop(QStringLiteral("device_reconfiguration_failed"));
        co_return;
    }
    const quint64 generation = s.generation;
    s.isReconfiguringAudio = true;
    s.pendingReconfiguration = false;
    ++s.deviceReconfigurationCount;
    Logger::info(QStringLiteral("Reconfiguring audio graph (attempt %1/%2)")
                     .arg(s.deviceReconfigurationCount)
                     .arg(CaptureCoordinator::maxDeviceReconfigurations),
        LogCategory::audio);
    CaptureCoordinatorDevices::addCaptureBreadcrumb(QStringLiteral("capture_device_change"));

    const DeviceInfo next = co_await CaptureCoordinatorDevices::resolveCurrentInputDevice();
    if (mayContinue(generation)) {
        if (s.currentManifest && c.currentSessionID()) {
            // Temporaries stay out of co_await expressions: g++ 12 may destroy them twice.
            auto appendEvent = c.m_files->updateManifest(
                generation,
                [from = s.currentDevice.uid, to = next.uid](SessionManifest &manifest) {
                    manifest.events.append(ManifestEvent::deviceChange(from, to));
                },
                CaptureSessionFiles::OnWriteFailure::keepChange);
            auto written = co_await std::move(appendEvent);
            if (written && c.isCurrent(generation))
                c.applyManifest(written->manifest);
        }
        if (c.isCurrent(generation)) {
            s.currentDevice = next;
            s.sessionInputDeviceUID = next.uid;
            c.m_files->setDevice(generation, next);
        }
    }
    RebuildResult rebuilt {RebuildOutcome::abandoned, std::nullopt};
    if (mayContinue(generation))
        rebuilt = co_await restartInput(generation, QStringLiteral("device_change"));
    if (!c.isCurrent(generation))
        co_return; // the session ended meanwhile and took its flags with it
    s.isReconfiguringAudio = false;
    switch (rebuilt.outcome) {
    case RebuildOutcome::restarted:
        Logger::info(QStringLiteral("Device reconfiguration complete"), LogCategory::audio);
        co_await examinePendingRequests();
        break;
    case RebuildOutcome::abandoned:
    case RebuildOutcome::segmentCloseFailed:
        break;
    case RebuildOutcome::startFailed:
        reportReconfiguration(QStringLiteral("audio_graph_reconfigure_failed"),
            QStringLiteral("Audio graph reconfiguration failed to start"),
            QStringLiteral("audio_input_graph"), true,
            UnderlyingError {QStringLiteral("CaptureError"), qint64(rebuilt.error->kind),
                rebuilt.error->errorDescription()},
            {}, "performDeviceReconfiguration()");
        co_await c.requestStop(QStringLiteral("device_reconfiguration_failed"));
        break;
    case RebuildOutcome::noInputFormat:
        reportReconfiguration(QStringLiteral("audio_graph_input_format_missing"),
            QStringLiteral("Audio graph missing input format after reconfiguration"),
            QStringLiteral("audio_input_graph"), false, std::nullopt, inputStateProperties(),
            "performDeviceReconfiguration()");
        co_await c.requestStop(QStringLiteral("device_reconfiguration_failed"));
        break;
    }
}

QCoro::Task<void> CaptureCoordinatorRoute::examinePendingRequests()
{
    CaptureCoordinatorState &s = m_coordinator.m_session;
    while (s.pendingReconfiguration && !s.isReconfiguringAudio
        && m_coordinator.state().kind == CaptureState::Kind::recording) {
        s.pendingReconfiguration = false;
        co_await handleConfigurationChange();
    }
}

AnalyticsProperties CaptureCoordinatorRoute::inputStateProperties() const
{
    const CaptureCoordinator &c = m_coordinator;
    const CaptureCoordinatorState &s = c.m_session;
    const std::optional<QString> currentUID = currentInputDeviceUID();
    const std::optional<InputFormatSignature> physical = physicalInputFormatSignature();
    std::optional<InputFormatSignature> inputNode;
    std::optional<InputFormatSignature> engineInput;
    bool running = false;
    bool tapped = false;
    if (s.audioGraph) {
        inputNode = signatureOf(s.audioGraph->inputNodeFormat());
        engineInput = signatureOf(s.audioGraph->inputFormat());
        running = s.audioGraph->isRunning();
        tapped = s.audioGraph->hasReceivedTap();
    }
    AnalyticsProperties properties {
        {QStringLiteral("capture_backend"), enumToString(c.config().captureBackend)},
        {QStringLiteral("reconfiguration_attempt"), qint64(s.deviceReconfigurationCount)},
        {QStringLiteral("max_reconfigurations"), qint64(CaptureCoordinator::maxDeviceReconfigurations)},
        {QStringLiteral("current_device_uid"),
            sanitizedAnalyticsString(s.currentDevice.uid, QStringLiteral("unknown"), 80)},
        {QStringLiteral("current_device_bt"), s.currentDevice.isBluetooth},
        {QStringLiteral("current_default_present"), currentUID.has_value()},
        {QStringLiteral("current_default_matches_session"), currentUID == s.sessionInputDeviceUID},
        {QStringLiteral("graph_running"), running},
        {QStringLiteral("graph_has_received_tap"), tapped},
        {QStringLiteral("pending_reconfiguration"), s.pendingReconfiguration},
        {QStringLiteral("physical_format_available"), physical.has_value()},
        {QStringLiteral("input_node_format_available"), inputNode.has_value()},
        {QStringLiteral("engine_input_format_available"), engineInput.has_value()},
        {QStringLiteral("session_input_format_available"), s.sessionInputFormat.has_value()},
    };
    const auto addFormat
        = [&properties](const QString &prefix, const std::optional<InputFormatSignature> &f) {
              if (!f)
                  return;
              properties.insert(prefix + QStringLiteral("_sample_rate"), f->sampleRate);
              properties.insert(prefix + QStringLiteral("_channel_count"), qint64(f->channelCount));
          };
    addFormat(QStringLiteral("session"), s.sessionInputFormat);
    addFormat(QStringLiteral("physical"), physical);
    addFormat(QStringLiteral("input_node"), inputNode);
    addFormat(QStringLiteral("engine_input"), engineInput);
    return properties;
}

} // namespace murmelo
