#pragma once

#include "Services/Audio/Capture/CaptureError.h"
#include "Support/Async/OneShot.h"

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

namespace murmelo {

class CaptureCoordinator;

// Pausing and resuming the capture coordinator's session: the same session, graph
// and wiring continue in a new segment after a resume. A stop that arrives while
// either runs waits for it and then stops the session (see stopSession()).
class CaptureCoordinatorPause {
public:
    explicit CaptureCoordinatorPause(CaptureCoordinator &coordinator);

    QCoro::Task<void> pause();
    QCoro::Task<tl::expected<void, CaptureError>> resume();

    // A pause or a resume is running.
    bool isRunning() const { return m_running; }
    // Resolves once the running pause or resume has returned.
    QCoro::Task<void> waitUntilDone() const;

private:
    class Running;

    // The resume may still start the input: same session, still paused, no stop asked for.
    bool mayResume(quint64 generation) const;
    QCoro::Task<tl::expected<void, CaptureError>> restartInput(quint64 generation);

    CaptureCoordinator &m_coordinator;
    bool m_running = false;
    OneShot<void> m_done;
};

} // namespace murmelo
