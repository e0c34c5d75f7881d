#pragma once

#include "Diagnostics/DiagnosticsJSONValue.h"
#include "History/HistoryStoreBookkeeping.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace murmelo {

class Clock;

// Everything the history store takes from outside: its file, its bookkeeping, where
// its reports and diagnostics go, the clock and the application's state. The
// standard environment is the program's own; tests build their own.
struct TranscriptionStoreEnvironment {
    struct ApplicationState {
        bool isActive = false;
        bool isHidden = false;
    };

    QString databasePath;
    std::shared_ptr<HistoryStoreBookkeeping> bookkeeping;
    // Reports one failure; `function` becomes the report's message id.
    std::function<void(const TrackedError &error, ReportLogging logging, const char *function)> report;
    std::function<void(const QString &name, const DiagnosticsFields &fields)> recordEvent;
    const Clock *clock = nullptr;
    // Read on the thread that awaits the store.
    std::function<ApplicationState()> applicationState;
    // Opening checks the whole file for damage up to this size (database and
    // write-ahead log together); damage in a larger file shows when an operation
    // meets it. The check reads about 0.5 MB per millisecond from a warm cache, so
    // the limit (some 45,000 dictations) keeps it near 30 ms.
    qint64 integrityCheckSizeLimit = 16 * 1024 * 1024;
    // After an opening failure that can go away by itself (a lock held elsewhere, a
    // file that cannot be written for now) the store opens again after this wait,
    // doubled after each failure up to the longest.
    std::chrono::milliseconds firstReopenDelay {1000};
    std::chrono::milliseconds longestReopenDelay {60000};

    // The database under the application's folder, the user defaults, the error
    // reporter, the diagnostics event log and the system clock.
    static TranscriptionStoreEnvironment standard();

    // "Database/murmelo.sqlite": the last two components of the database path.
    QString databaseLabel() const;
};

} // namespace murmelo
