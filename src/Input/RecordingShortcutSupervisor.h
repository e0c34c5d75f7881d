#pragma once

#include "Input/ClockWorkItem.h"

#include <QObject>

#include <functional>

namespace murmelo {

class Clock;

// When the shortcut monitor's start attempts run: after a short delay or at once,
// retried with growing delays up to five attempts, deferred while the session may
// not start them, and followed by a periodic health check that repairs what broke.
// Polls nothing else. GUI thread only.
class RecordingShortcutSupervisor final : public QObject {
public:
    static constexpr int maxRetryAttempts = 5;
    static constexpr double initialRetryDelay = 0.5;
    static constexpr double retryDelayMultiplier = 2.0;
    static constexpr double maxRetryDelay = 8.0;
    static constexpr double healthCheckInterval = 60.0;
    static constexpr double delayedStartWait = 1.5;

    struct Hooks {
        // Whether a start may run now (hot keys enabled, session active and unlocked).
        std::function<bool()> canStart;
        // A start may not run now: remember it.
        std::function<void()> defer;
        // One attempt: sets everything up; true when healthy afterwards.
        std::function<bool(int attempt)> attempt;
        std::function<void(int attempt)> succeeded;
        std::function<void(int attempts)> failedFinally;
        // Whether monitoring still works; false runs `recover`.
        std::function<bool()> isHealthy;
        std::function<bool()> recover;
    };

    RecordingShortcutSupervisor(Clock &clock, Hooks hooks);

    void startDelayed();
    void startNow();
    void stop();
    bool isInitialized() const { return m_initialized; }
    bool isStartPending() const { return m_initialization.isPending(); }

    // Seconds to wait after attempt n failed.
    static double retryDelay(int attempt);

private:
    void runAttempt(int attempt);
    void scheduleHealthCheck();

    Clock &m_clock;
    Hooks m_hooks;
    bool m_initialized = false;
    ClockWorkItem m_initialization;
    ClockWorkItem m_healthCheck;
};

} // namespace murmelo
