#include "Services/Audio/Capture/CaptureCoordinatorTapRepair.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <QPointer>

#include <cmath>

namespace murmelo {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString ageText(const std::optional<double> &age)
{
    return age ? QString::asprintf("%.2f", *age) : QStringLiteral("nil");
}

std::optional<InputFormatSignature> signatureOf(const std::optional<AudioFormat> &format)
{
    if (!format)
        return std::nullopt;
    return InputFormatSignature {format->sampleRate, format->channelCount};
}

} // namespace

CaptureCoordinatorTapRepair::CaptureCoordinatorTapRepair(CaptureCoordinator &coordinator)
    : m_coordinator(coordinator)
{
}

CaptureCoordinatorTapRepair::~CaptureCoordinatorTapRepair()
{
    m_monitor.cancel();
}

// ---- monitor ----

void CaptureCoordinatorTapRepair::startTapHealthMonitor()
{
    m_monitor.cancel();
    m_monitor = CancellationSource();
    QPointer<CaptureCoordinator> self(&m_coordinator);
    Clock *clock = &m_coordinator.m_clock;
    auto monitor
        = [](QPointer<CaptureCoordinator> self, Clock *clock, CancellationToken token) -> QCoro::Task<void> {
        while (!token.isCancelled()) {
            auto wait = clock->sleep(std::chrono::milliseconds(monitorPeriodMs), token);
            co_await std::move(wait);
            if (!self)
                co_return;
            auto check = self->m_tapRepair.checkTapHealth();
            co_await std::move(check);
        }
    }(self, clock, m_monitor.token());
    Q_UNUSED(monitor);
}

void CaptureCoordinatorTapRepair::stopTapHealthMonitor()
{
    m_monitor.cancel();
}

QCoro::Task<void> CaptureCoordinatorTapRepair::checkTapHealth()
{
    CaptureCoordinator &c = m_coordinator;
    CaptureCoordinatorState &s = c.m_session;
    if (c.state().kind != CaptureState::Kind::recording)
        co_return;
    AudioInputGraph *graph = s.audioGraph.get();
    if (!graph || !graph->isRunning())
        co_return;
    const double now = c.m_devices.uptime();
    const AudioInputGraph::SilenceStatistics counts = graph->silenceStatistics();
    if (s.sessionStartUptime && now - *s.sessionStartUptime < startGraceSeconds)
        co_return;
    if (s.lastConfigurationChangeUptime
        && now - *s.lastConfigurationChangeUptime < configurationChangeGraceSeconds)
        co_return;
    if (s.lastOutputOnlyChangeUptime && now - *s.lastOutputOnlyChangeUptime < outputOnlyChangeWindowSeconds
        && (!s.lastTapHealthLogUptime || now - *s.lastTapHealthLogUptime >= diagnosticLineSpacingSeconds)) {
        s.lastTapHealthLogUptime = now;
        Logger::warning(
            QStringLiteral("Tap health (post output-change) lastTap=%1s total=%2 silent=%3 hasNonSilent=%4")
                .arg(ageText(graph->secondsSinceLastTap()))
                .arg(counts.totalBuffers)
                .arg(counts.silentBuffers)
                .arg(flag(counts.hasNonSilentSamples)),
            LogCategory::audio);
    }
    const std::optional<double> age = graph->secondsSinceLastTap();
    if (!age) {
        // A tap that has not delivered its first buffer yet is not a stall.
        if (!graph->hasReceivedTap())
            co_return;
        Logger::warning(QStringLiteral("Tap health: last tap missing (total=%1, silent=%2, hasNonSilent=%3)")
                            .arg(counts.totalBuffers)
                            .arg(counts.silentBuffers)
                            .arg(flag(counts.hasNonSilentSamples)),
            LogCategory::audio);
        auto repair = requestTapRepair(QStringLiteral("tap_missing"));
        co_await std::move(repair);
        co_return;
    }
    if (*age < stallThresholdSeconds)
        co_return;
    Logger::warning(
        QStringLiteral("Tap health: stalled (%1s since last tap, total=%2, silent=%3, hasNonSilent=%4)")
            .arg(QString::asprintf("%.2f", *age))
            .arg(counts.totalBuffers)
            .arg(counts.silentBuffers)
            .arg(flag(counts.hasNonSilentSamples)),
        LogCategory::audio);
    auto repair = requestTapRepair(QStringLiteral("tap_stalled"));
    co_await std::move(repair);
}

// ---- repair ----

QCoro::Task<void> CaptureCoordinatorTapRepair::requestTapRepair(QString reason)
{
    CaptureCoordinator &c = m_coordinator;
    CaptureCoordinatorState &s = c.m_session;
    if (c.state().kind != CaptureState::Kind::recording || s.isReconfiguringAudio)
        co_return;
    const double now = c.m_devices.uptime();
    const bool inWindow
        = s.tapRepairWindowStartUptime && now - *s.tapRepairWindowStartUptime <= repairWindowSeconds;
    if (inWindow) {
        if (s.tapRepairCount >= repairsPerWindow) {
            Logger::warning(
                QStringLiteral("Tap repair limit exceeded; keeping capture running"), LogCategory::audio);
            co_return;
        }
    } else {
        s.tapRepairWindowStartUptime = now;
        s.tapRepairCount = 0;
    }
    ++s.tapRepairCount;
    auto repair = performTapRepair(reason);
    co_await std::move(repair);
}

QCoro::Task<void> CaptureCoordinatorTapRepair::performTapRepair(QString reason)
{
    CaptureCoordinator &c = m_coordinator;
    CaptureCoordinatorState &s = c.m_session;
    if (c.state().kind != CaptureState::Kind::recording || !s.audioGraph || s.isReconfiguringAudio)
        co_return;
    const quint64 generation = s.generation;
    AudioInputGraph *graph = s.audioGraph.get();
    s.isReconfiguringAudio = true;

    const bool inputPresent = AudioDeviceManager::defaultInputDeviceUID().has_value();
    const QString nil = QStringLiteral("nil");
    const QString physical
        = CaptureCoordinatorRoute::formatText(signatureOf(AudioDeviceManager::defaultInputDevice()), nil);
    const QString engineInput = CaptureCoordinatorRoute::formatText(signatureOf(graph->inputFormat()), nil);
    const QString inputNode = CaptureCoordinatorRoute::formatText(signatureOf(graph->inputNodeFormat()), nil);
    Logger::warning(
        QStringLiteral("Tap stalled; rebuilding audio graph (reason=%1, inputPresent=%2, physical=%3, "
                       "engineInput=%4, inputNode=%5)")
            .arg(reason, flag(inputPresent), physical, engineInput, inputNode),
        LogCategory::audio);
    CaptureCoordinatorDevices::addCaptureBreadcrumb(QStringLiteral("capture_tap_repair"));

    auto rebuild = c.m_route.restartInput(generation, QStringLiteral("tap_repair"));
    const CaptureCoordinatorRoute::RebuildResult rebuilt = co_await std::move(rebuild);
    if (!c.isCurrent(generation))
        co_return; // the session ended meanwhile and took its flags with it
    using Outcome = CaptureCoordinatorRoute::RebuildOutcome;
    if (rebuilt.outcome == Outcome::startFailed || rebuilt.outcome == Outcome::noInputFormat) {
        const CaptureError cause = rebuilt.error.value_or(CaptureError::noInputDevice());
        const AudioInputGraph::SilenceStatistics counts = graph->silenceStatistics();
        const auto clamp = [](quint64 value) {
            return qint64(std::min<quint64>(value, quint64(std::numeric_limits<qint64>::max())));
        };
        ErrorReporter::report(
            TrackedError::audio({.code = QStringLiteral("audio_graph_tap_repair_failed"),
                .message = QStringLiteral("Audio graph tap repair failed to start"),
                .operation = QStringLiteral("tap_repair"),
                .surface = QStringLiteral("audio_input_graph"),
                .retryable = true,
                .underlyingError
                = UnderlyingError {QStringLiteral("CaptureError"), qint64(cause.kind), cause.errorDescription()},
                .extraProperties = {
                    {QStringLiteral("repair_reason"), sanitizedAnalyticsString(reason, QStringLiteral("unknown"), 80)},
                    {QStringLiteral("input_device_present"), inputPresent},
                    {QStringLiteral("physical_format"), sanitizedAnalyticsString(physical, QStringLiteral("unknown"), 48)},
                    {QStringLiteral("engine_input_format"),
                        sanitizedAnalyticsString(engineInput, QStringLiteral("unknown"), 48)},
                    {QStringLiteral("input_node_format"),
                        sanitizedAnalyticsString(inputNode, QStringLiteral("unknown"), 48)},
                    {QStringLiteral("tap_repair_count"), qint64(s.tapRepairCount)},
                    {QStringLiteral("tap_total_buffers"), clamp(counts.totalBuffers)},
                    {QStringLiteral("tap_silent_buffers"), clamp(counts.silentBuffers)},
                    {QStringLiteral("tap_has_non_silent"), counts.hasNonSilentSamples},
                    {QStringLiteral("fresh_graph_repair_attempted"), false},
                }}),
            std::nullopt, ReportLogging::log, "performTapRepair(reason:)");
        auto failing = c.transitionToError(CaptureError::engineStartFailed(
            QStringLiteral("tap_repair_restart_failed: %1").arg(cause.errorDescription())));
        co_await std::move(failing);
    }
    if (!c.isCurrent(generation))
        co_return;
    s.isReconfiguringAudio = false;
    if (rebuilt.outcome != Outcome::restarted)
        co_return;
    Logger::info(QStringLiteral("Tap repair complete"), LogCategory::audio);
    startPostCheck(generation);
    auto pending = c.m_route.examinePendingRequests();
    co_await std::move(pending);
}

void CaptureCoordinatorTapRepair::startPostCheck(quint64 generation)
{
    QPointer<CaptureCoordinator> self(&m_coordinator);
    Clock *clock = &m_coordinator.m_clock;
    AudioInputGraph *graph = m_coordinator.m_session.audioGraph.get();
    auto check = [](QPointer<CaptureCoordinator> self, Clock *clock, quint64 generation,
                     AudioInputGraph *graph) -> QCoro::Task<void> {
        auto wait = clock->sleep(std::chrono::milliseconds(postCheckDelayMs));
        co_await std::move(wait);
        // The graph lives as long as its session.
        if (!self || !self->isCurrent(generation) || self->m_session.audioGraph.get() != graph)
            co_return;
        const AudioInputGraph::SilenceStatistics counts = graph->silenceStatistics();
        Logger::warning(
            QStringLiteral("Tap repair post-check (lastTap=%1s, total=%2, silent=%3, hasNonSilent=%4)")
                .arg(ageText(graph->secondsSinceLastTap()))
                .arg(counts.totalBuffers)
                .arg(counts.silentBuffers)
                .arg(flag(counts.hasNonSilentSamples)),
            LogCategory::audio);
    }(self, clock, generation, graph);
    Q_UNUSED(check);
}

} // namespace murmelo
