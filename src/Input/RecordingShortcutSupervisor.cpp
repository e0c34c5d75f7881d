#include "Input/RecordingShortcutSupervisor.h"

#include "Support/Logger.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

std::chrono::nanoseconds toDuration(double seconds)
{
    return std::chrono::nanoseconds(qint64(std::llround(seconds * 1e9)));
}

} // namespace

RecordingShortcutSupervisor::RecordingShortcutSupervisor(Clock &clock, Hooks hooks)
    : m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

double RecordingShortcutSupervisor::retryDelay(int attempt)
{
    return std::min(initialRetryDelay * std::pow(retryDelayMultiplier, attempt - 1), maxRetryDelay);
}

void RecordingShortcutSupervisor::startDelayed()
{
    m_initialized = false;
    m_initialization.schedule(m_clock, toDuration(delayedStartWait), this, [this] { runAttempt(1); });
}

void RecordingShortcutSupervisor::startNow()
{
    m_initialization.cancel();
    runAttempt(1);
}

void RecordingShortcutSupervisor::stop()
{
    m_initialization.cancel();
    m_healthCheck.cancel();
    m_initialized = false;
}

void RecordingShortcutSupervisor::runAttempt(int attempt)
{
    if (!m_hooks.canStart()) {
        m_initialization.cancel();
        m_healthCheck.cancel();
        m_initialized = false;
        m_hooks.defer();
        return;
    }
    if (m_hooks.attempt(attempt)) {
        m_initialized = true;
        if (attempt > 1)
            Logger::info(QStringLiteral("Hotkey initialization succeeded on attempt %1").arg(attempt),
                LogCategory::input);
        m_hooks.succeeded(attempt);
        scheduleHealthCheck();
        return;
    }
    if (attempt < maxRetryAttempts) {
        m_initialization.schedule(
            m_clock, toDuration(retryDelay(attempt)), this, [this, attempt] { runAttempt(attempt + 1); });
        return;
    }
    m_initialized = false;
    m_hooks.failedFinally(maxRetryAttempts);
}

void RecordingShortcutSupervisor::scheduleHealthCheck()
{
    m_healthCheck.schedule(m_clock, toDuration(healthCheckInterval), this, [this] {
        if (!m_hooks.canStart()) {
            scheduleHealthCheck();
            return;
        }
        if (!m_hooks.isHealthy() && !m_hooks.recover()) {
            // Recovery failed: a fresh start with its retries takes over.
            m_initialized = false;
            runAttempt(1);
            return;
        }
        m_initialized = true;
        scheduleHealthCheck();
    });
}

} // namespace murmelo
