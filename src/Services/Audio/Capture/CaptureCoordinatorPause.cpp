#include "Services/Audio/Capture/CaptureCoordinatorPause.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"
#include "Services/Audio/Capture/CaptureSessionFiles.h"
#include "Support/Logger.h"

namespace murmelo {

// Marks a pause or resume as running for as long as the operation's frame lives.
class CaptureCoordinatorPause::Running {
public:
    explicit Running(CaptureCoordinatorPause &owner)
        : m_owner(owner)
    {
        m_owner.m_running = true;
        m_owner.m_done = OneShot<void>();
        m_done = m_owner.m_done;
    }
    ~Running()
    {
        m_owner.m_running = false;
        m_done.resolve();
    }

private:
    CaptureCoordinatorPause &m_owner;
    OneShot<void> m_done;
};

CaptureCoordinatorPause::CaptureCoordinatorPause(CaptureCoordinator &coordinator)
    : m_coordinator(coordinator)
{
    m_done.resolve();
}

QCoro::Task<void> CaptureCoordinatorPause::waitUntilDone() const
{
    const OneShot<void> done = m_done;
    co_await done.wait();
}

QCoro::Task<void> CaptureCoordinatorPause::pause()
{
    CaptureCoordinator &c = m_coordinator;
    if (c.state().kind != CaptureState::Kind::recording) {
        Logger::warning(
            QStringLiteral("Cannot pause from state %1").arg(c.state().name()), LogCategory::audio);
        co_return;
    }
    const Running running(*this);
    const quint64 generation = c.m_session.generation;
    c.setState(CaptureState::pausing());
    Logger::info(QStringLiteral("Pausing capture session"), LogCategory::audio);
    CaptureCoordinatorDevices::addCaptureBreadcrumb(QStringLiteral("capture_pause"));
    c.stopSessionWatchers();
    if (c.m_session.audioGraph)
        co_await c.drainGraph(QStringLiteral("pause"));
    if (!c.isCurrent(generation))
        co_return;
    auto closed = co_await c.finalizeCurrentSegmentIfNeeded(QStringLiteral("pause"));
    if (!c.isCurrent(generation))
        co_return;
    if (!closed) {
        Logger::warning(
            QStringLiteral("Failed to pause capture session: %1").arg(closed.error().errorDescription()),
            LogCategory::audio);
        auto failing = c.transitionToError(closed.error());
        co_await std::move(failing);
        co_return;
    }
    // An error transition during the waits has the last word: a failed session is
    // never reported as paused.
    if (c.state().kind != CaptureState::Kind::pausing)
        co_return;
    if (c.m_session.currentManifest && c.currentSessionID()) {
        auto markPaused = c.m_files->updateManifest(
            generation, [](SessionManifest &manifest) { manifest.status = SessionStatus::paused; },
            CaptureSessionFiles::OnWriteFailure::keepChange);
        auto written = co_await std::move(markPaused);
        if (written && c.isCurrent(generation))
            c.applyManifest(written->manifest);
    }
    if (!c.isCurrent(generation) || c.state().kind != CaptureState::Kind::pausing)
        co_return;
    c.setState(CaptureState::paused());
    Logger::info(QStringLiteral("Capture session paused"), LogCategory::audio);
}

bool CaptureCoordinatorPause::mayResume(quint64 generation) const
{
    const CaptureCoordinator &c = m_coordinator;
    return c.isCurrent(generation) && c.state().kind == CaptureState::Kind::paused
        && !c.m_session.didRequestStop;
}

QCoro::Task<tl::expected<void, CaptureError>> CaptureCoordinatorPause::resume()
{
    CaptureCoordinator &c = m_coordinator;
    if (c.state().kind != CaptureState::Kind::paused) {
        Logger::warning(
            QStringLiteral("Cannot resume from state %1").arg(c.state().name()), LogCategory::audio);
        co_return tl::expected<void, CaptureError> {};
    }
    if (c.m_session.didRequestStop) {
        Logger::warning(QStringLiteral("Cannot resume: the session is being stopped"), LogCategory::audio);
        co_return tl::expected<void, CaptureError> {};
    }
    const Running running(*this);
    const quint64 generation = c.m_session.generation;

    const bool permitted = co_await c.ensureMicrophonePermission();
    if (!mayResume(generation))
        co_return tl::expected<void, CaptureError> {};
    if (!permitted) {
        ErrorReporter::report(TrackedError::audio({.code = QStringLiteral("mic_permission_denied_on_resume"),
                                  .message = QStringLiteral("Microphone permission not authorized on resume"),
                                  .operation = QStringLiteral("resume_session"),
                                  .surface = QStringLiteral("capture_coordinator")}),
            std::nullopt, ReportLogging::log, "resume()");
        c.setState(CaptureState::failed(CaptureError::notAuthorized()));
        co_return tl::unexpected(CaptureError::notAuthorized());
    }
    // Temporaries stay out of co_await expressions: g++ 12 may destroy them twice.
    auto readiness
        = c.m_devices.ensureDevicesReadyAfterWake(QStringLiteral("resume_session"), c.wakeWarningHandler());
    auto ready = co_await std::move(readiness);
    if (!mayResume(generation))
        co_return tl::expected<void, CaptureError> {};
    if (!ready)
        co_return tl::unexpected(ready.error());

    c.setState(CaptureState::starting());
    Logger::info(QStringLiteral("Resuming capture session"), LogCategory::audio);
    co_return co_await restartInput(generation);
}

QCoro::Task<tl::expected<void, CaptureError>> CaptureCoordinatorPause::restartInput(quint64 generation)
{
    CaptureCoordinator &c = m_coordinator;
    AudioInputGraph *graph = c.m_session.audioGraph.get();
    if (!graph) {
        const CaptureError error = CaptureError::engineStartFailed(QStringLiteral("No audio graph"));
        c.setState(CaptureState::failed(error));
        co_return tl::unexpected(error);
    }
    auto started = co_await graph->start();
    // Nothing ends the session while it resumes (a stop waits for the resume), but
    // an error transition may have run during the start.
    if (!c.isCurrent(generation) || c.state().kind != CaptureState::Kind::starting) {
        graph->stop();
        if (c.state().error)
            co_return tl::unexpected(*c.state().error);
        co_return tl::expected<void, CaptureError> {};
    }
    if (!started) {
        const CaptureError error = CaptureError::engineStartFailed(started.error().errorDescription());
        c.setState(CaptureState::failed(error));
        co_return tl::unexpected(error);
    }
    if (!graph->inputFormat()) {
        graph->stop();
        c.setState(CaptureState::paused());
        co_return tl::unexpected(CaptureError::noInputDevice());
    }
    const DeviceInfo device = co_await CaptureCoordinatorDevices::resolveCurrentInputDevice();
    if (!c.isCurrent(generation))
        co_return tl::expected<void, CaptureError> {};
    c.m_session.currentDevice = device;
    c.m_session.sessionInputDeviceUID = device.uid;
    c.m_files->setDevice(generation, device);
    c.m_devices.refreshSessionInputFormat(*graph);
    graph->startBackgroundTasksIfNeeded();
    if (c.m_session.currentManifest && c.currentSessionID()) {
        auto markActive = c.m_files->updateManifest(
            generation, [](SessionManifest &manifest) { manifest.status = SessionStatus::active; },
            CaptureSessionFiles::OnWriteFailure::keepChange);
        auto written = co_await std::move(markActive);
        if (written && c.isCurrent(generation))
            c.applyManifest(written->manifest);
    }
    if (!c.isCurrent(generation) || c.state().kind != CaptureState::Kind::starting) {
        if (c.state().error)
            co_return tl::unexpected(*c.state().error);
        co_return tl::expected<void, CaptureError> {};
    }
    c.startSessionWatchers();
    c.m_session.shouldResumeAfterWake = false;
    c.setState(CaptureState::recording());
    Logger::info(QStringLiteral("Capture session resumed"), LogCategory::audio);
    co_return tl::expected<void, CaptureError> {};
}

} // namespace murmelo
