#include "Services/Transcription/RecordingJournalWriter.h"

namespace murmelo {

void RecordingJournalWriter::scheduleRecordingJournalWrite(Operation operation)
{
    auto write = [](std::shared_ptr<AsyncMutex> turns, Operation operation) -> QCoro::Task<void> {
        QCoro::Task<AsyncMutex::Guard> waiting = turns->lock();
        AsyncMutex::Guard turn = co_await std::move(waiting);
        QCoro::Task<void> running = operation();
        co_await std::move(running);
    };
    write(m_turns, std::move(operation));
}

} // namespace murmelo
