#pragma once

#include "History/TranscriptionHistoryItem.h"
#include "Support/Async/CancellationToken.h"

#include <QHash>
#include <QUuid>

#include <memory>

namespace murmelo {

class TranscriptionHistoryManager;

// The meeting-notes generation jobs of the history manager: one running job per
// item at most, its progress, cancellation and failure published through the
// manager's job table, the finished markdown stored on the item's record.
class MeetingNotesJobs {
public:
    explicit MeetingNotesJobs(TranscriptionHistoryManager &manager);

    // Starts a job for the item, or records why none can start.
    void start(const TranscriptionHistoryItem &item);
    // Asks the running job to stop; it shows as canceling until it ends.
    void cancel(const QUuid &id);
    // Cancels every job and forgets them (their states are the manager's to clear).
    void cancelAll();
    // Forgets the item's job: its state and its task entry.
    void forget(const QUuid &id);
    bool hasTask(const QUuid &id) const { return m_tasks.contains(id); }

private:
    struct Job {
        CancellationSource source;
    };

    void finish(const QUuid &id, const std::shared_ptr<Job> &job);

    TranscriptionHistoryManager &m_manager;
    QHash<QUuid, std::shared_ptr<Job>> m_tasks;
};

} // namespace murmelo
