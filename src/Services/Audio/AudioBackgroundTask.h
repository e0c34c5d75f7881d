#pragma once

#include "Support/Async/CancellationToken.h"
#include "Support/Async/OneShot.h"

namespace murmelo {

// The handle of one background task of the input graph: cancel it, or await its
// end. The task itself holds a copy and reports its end with markFinished().
class AudioBackgroundTask {
public:
    void cancel() { m_cancel.cancel(); }
    bool isCancelled() const { return m_cancel.isCancelled(); }
    CancellationToken token() const { return m_cancel.token(); }

    void markFinished() { m_finished.resolve(); }
    bool isFinished() const { return m_finished.isResolved(); }
    QCoro::Task<void> finished() const { return m_finished.wait(); }

private:
    CancellationSource m_cancel;
    OneShot<void> m_finished;
};

} // namespace murmelo
