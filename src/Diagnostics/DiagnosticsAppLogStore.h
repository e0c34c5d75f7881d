#pragma once

#include <QDateTime>
#include <QString>

namespace murmelo {

// The application log of the diagnostics ("app_log.jsonl" in the diagnostics
// folder). append() returns at once; the write happens on the store's own queue.
class DiagnosticsAppLogStore {
public:
    static DiagnosticsAppLogStore &shared();
    virtual ~DiagnosticsAppLogStore() = default;

    virtual void append(const QString &level, const QString &category, const QString &message,
                        const QDateTime &timestamp) = 0;
    // Blocks until every queued record is written (tests, clean exit).
    virtual void flush() = 0;
};

} // namespace murmelo
