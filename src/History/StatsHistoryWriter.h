#pragma once

#include "History/TranscriptionSession.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QList>

#include <atomic>
#include <functional>
#include <memory>

namespace murmelo {

class SerialExecutor;
class UserDefaults;

// Encodes and stores the statistics history on a thread of its own, one write at a
// time. It keeps its own copy of the history, told each new record, so the GUI
// thread never copies the whole list. A write that a newer one has overtaken in the
// queue is skipped, so the stored history always ends with the newest state.
class StatsHistoryWriter {
public:
    using OpenDefaults = std::function<std::shared_ptr<UserDefaults>()>;
    using Report = std::function<void(const TrackedError &error, const char *function)>;

    StatsHistoryWriter(OpenDefaults openDefaults, Report report);
    ~StatsHistoryWriter(); // finishes the queued writes

    // Replaces the writer's copy of the history (after loading) without writing it.
    void reset(QList<TranscriptionSession> sessions);
    // Adds a record to the copy and stores the whole history.
    void append(TranscriptionSession session);
    // Stores the whole history as it is.
    void save();
    // Blocks until every queued write has run (tests, quit).
    void drain();

    static TrackedError persistFailure(const UnderlyingError &underlying);

private:
    void post(std::function<void()> change);
    void write();

    OpenDefaults m_openDefaults;
    Report m_report;
    // Opened and used on the writer thread only.
    std::shared_ptr<UserDefaults> m_defaults;
    QList<TranscriptionSession> m_sessions;
    std::atomic<quint64> m_latest {0};
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace murmelo
