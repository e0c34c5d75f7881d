#pragma once

#include "Support/Async/AsyncMutex.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace murmelo {

// The one path of writes to the recording journal: each scheduled operation starts
// only after the one before it has finished, in scheduling order, and a failing
// operation does not stop the chain. Scheduling returns at once. GUI thread.
class RecordingJournalWriter {
public:
    using Operation = std::function<QCoro::Task<void>()>;

    void scheduleRecordingJournalWrite(Operation operation);

private:
    std::shared_ptr<AsyncMutex> m_turns = std::make_shared<AsyncMutex>();
};

} // namespace murmelo
