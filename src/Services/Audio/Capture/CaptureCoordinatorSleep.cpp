#include "Services/Audio/Capture/CaptureCoordinatorSleep.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"

namespace murmelo {

CaptureCoordinatorSleep::CaptureCoordinatorSleep(CaptureCoordinator &coordinator)
    : m_coordinator(coordinator)
{
}

QCoro::Task<void> CaptureCoordinatorSleep::handleWillSleep()
{
    CaptureCoordinator &c = m_coordinator;
    if (c.state().kind != CaptureState::Kind::recording)
        co_return;
    Logger::info(QStringLiteral("System will sleep, pausing capture"), LogCategory::audio);
    c.m_session.shouldResumeAfterWake = true;
    co_await c.pause();
}

QCoro::Task<void> CaptureCoordinatorSleep::handleDidWake()
{
    CaptureCoordinator &c = m_coordinator;
    CaptureCoordinatorState &s = c.m_session;
    s.lastWakeUptime = c.m_devices.uptime();
    s.didReportWakeDeviceNotReady = false;
    if (!s.shouldResumeAfterWake)
        co_return;
    if (c.state().kind == CaptureState::Kind::pausing) {
        Logger::info(
            QStringLiteral("System woke while pause was still in progress; waiting for pause completion"),
            LogCategory::audio);
        // The pause is bounded by its drain time-out and its file writes.
        co_await c.m_pause.waitUntilDone();
    }
    if (c.state().kind != CaptureState::Kind::paused || !s.shouldResumeAfterWake)
        co_return;
    Logger::info(QStringLiteral("System did wake, attempting to resume capture"), LogCategory::audio);
    auto resuming = resumeAfterWake();
    co_await std::move(resuming);
}

QCoro::Task<void> CaptureCoordinatorSleep::resumeAfterWake()
{
    CaptureCoordinator &c = m_coordinator;
    for (int attempt = 1; attempt <= resumeAttempts; ++attempt) {
        auto resuming = c.resume();
        const tl::expected<void, CaptureError> resumed = co_await std::move(resuming);
        if (resumed)
            co_return; // also when the session was no longer paused (a stop meanwhile)
        const CaptureError &error = resumed.error();
        if (error.kind == CaptureError::Kind::noInputDevice && attempt < resumeAttempts) {
            Logger::warning(
                QStringLiteral("Resume after wake deferred; audio devices still stabilizing (attempt "
                               "%1/%2)")
                    .arg(attempt)
                    .arg(resumeAttempts),
                LogCategory::audio);
            auto wait = c.m_clock.sleep(std::chrono::milliseconds(deferralDelayMs));
            co_await std::move(wait);
            continue;
        }
        ErrorReporter::report(TrackedError::audio({.code = QStringLiteral("resume_after_wake_failed"),
                                  .message = QStringLiteral("Failed to resume after wake"),
                                  .operation = QStringLiteral("resume_session"),
                                  .surface = QStringLiteral("capture_coordinator"),
                                  .retryable = true,
                                  .underlyingError = UnderlyingError {QStringLiteral("CaptureError"),
                                      qint64(error.kind), error.errorDescription()}}),
            std::nullopt, ReportLogging::log, "handleDidWake()");
        auto failing = c.transitionToError(error);
        co_await std::move(failing);
        co_return;
    }
}

} // namespace murmelo
