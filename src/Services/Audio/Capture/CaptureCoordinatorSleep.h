#pragma once

#include <qcoro/qcorotask.h>

namespace murmelo {

class CaptureCoordinator;

// Carries a recording session across system sleep: paused before the machine
// sleeps, resumed after it wakes, with up to three attempts while the audio devices
// come back.
class CaptureCoordinatorSleep {
public:
    static constexpr int pauseWaitStepMs = 50;
    static constexpr int resumeAttempts = 3;
    static constexpr int deferralDelayMs = 500;

    explicit CaptureCoordinatorSleep(CaptureCoordinator &coordinator);

    QCoro::Task<void> handleWillSleep();
    QCoro::Task<void> handleDidWake();

private:
    QCoro::Task<void> resumeAfterWake();

    CaptureCoordinator &m_coordinator;
};

} // namespace murmelo
