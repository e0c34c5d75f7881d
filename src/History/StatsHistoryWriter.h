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
// time. A write that a newer one has overtaken in the queue is skipped, so the
// stored history always ends with the newest state.
class StatsHistoryWriter {
public:
    using OpenDefaults = std::function<std::shared_ptr<UserDefaults>()>;
    using Report = std::function<void(const TrackedError &error, const char *function)>;

    StatsHistoryWriter(OpenDefaults openDefaults, Report report);
    ~StatsHistoryWriter(); // finishes the queued writes

    void save(QList<TranscriptionSession> sessions);
    // Blocks until every queued write has run (tests, quit).
    void drain();

    static TrackedError persistFailure(const UnderlyingError &underlying);

private:
    void write(const QList<TranscriptionSession> &sessions);

    OpenDefaults m_openDefaults;
    Report m_report;
    std::shared_ptr<UserDefaults> m_defaults; // opened and used on the writer thread only
    std::atomic<quint64> m_latest {0};
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace murmelo
