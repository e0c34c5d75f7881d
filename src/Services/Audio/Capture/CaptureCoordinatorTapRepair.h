#pragma once

#include "Support/Async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace murmelo {

class CaptureCoordinator;

// Keeps the input tap of a recording session alive: a monitor checks five times a
// second that buffers still arrive, and a repair rebuilds the input (a new record
// stream, or a reopened ALSA device) when they stopped, at most twice in ten seconds.
class CaptureCoordinatorTapRepair {
public:
    static constexpr int monitorPeriodMs = 200;
    static constexpr double startGraceSeconds = 1.0;
    static constexpr double configurationChangeGraceSeconds = 0.6;
    static constexpr double outputOnlyChangeWindowSeconds = 2.0;
    static constexpr double diagnosticLineSpacingSeconds = 0.5;
    static constexpr double stallThresholdSeconds = 0.7;
    static constexpr double repairWindowSeconds = 10.0;
    static constexpr int repairsPerWindow = 2;
    static constexpr int postCheckDelayMs = 500;

    explicit CaptureCoordinatorTapRepair(CaptureCoordinator &coordinator);
    ~CaptureCoordinatorTapRepair();

    void startTapHealthMonitor();
    void stopTapHealthMonitor();
    QCoro::Task<void> checkTapHealth();
    QCoro::Task<void> requestTapRepair(QString reason);

private:
    QCoro::Task<void> performTapRepair(QString reason);
    void startPostCheck(quint64 generation);

    CaptureCoordinator &m_coordinator;
    CancellationSource m_monitor;
    bool m_monitorRunning = false;
};

} // namespace murmelo
