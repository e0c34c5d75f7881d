#pragma once

#include <QObject>
#include <QPointer>

namespace murmelo {

class CaptureCoordinator;
class SystemSleepMonitor;

// Ties the system's sleep to the capture coordinator: while a session records it
// holds the system's sleep delay, so the pause before sleep can write the open
// segment; it releases the delay once that pause is over and takes it again when
// the session records after the wake.
class CaptureSleepGuard : public QObject {
    Q_OBJECT
public:
    CaptureSleepGuard(
        CaptureCoordinator &coordinator, SystemSleepMonitor &monitor, QObject *parent = nullptr);
    ~CaptureSleepGuard() override;

private:
    void updateDelay();
    void onWillSleep();
    void onDidWake();

    QPointer<CaptureCoordinator> m_coordinator;
    QPointer<SystemSleepMonitor> m_monitor;
    bool m_sleeping = false; // between the will-sleep handling and the wake
};

} // namespace murmelo
