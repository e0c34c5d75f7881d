#pragma once

#include "Services/Audio/Capture/SilenceMetrics.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

class CaptureCoordinator;

// What a silent input means for the recording session: a lost permission ends
// it, a signal in a warm-up or grace window is set aside (and the watchdog
// re-armed for when the window closes), silence just after an output change gets
// a tap repair, and real silence is shown to the user.
class CaptureCoordinatorSilence {
public:
    static constexpr double outputOnlyChangeWindowSeconds = 2.0;

    explicit CaptureCoordinatorSilence(CaptureCoordinator &coordinator);

    QCoro::Task<void> handleSilenceDetected(SilenceMetrics metrics);

private:
    struct Window {
        const char *reason;
        QString logPrefix;
        std::optional<double> since;
        double length = 0;
    };

    void suppress(const Window &window, double elapsed, const SilenceMetrics &metrics);
    void rearmAfter(double seconds);

    CaptureCoordinator &m_coordinator;
};

} // namespace murmelo
