#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/LogCategory.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class Clock;
class CrashReportingService;
class DiagnosticsErrorStore;

enum class ReportLogging { log, silent };

// The single entry through which the program reports a failure: it logs the record
// at the level its severity gives (unless silenced; `logMessage` replaces the text of
// that line only), appends it to the diagnostics error log and hands it to the
// crash-reporting service. Both hand-overs are queued, so a report returns in
// microseconds, from any thread; it never fails.
class ErrorReporter {
public:
    static void report(const TrackedError &error, const std::optional<QString> &logMessage = std::nullopt,
        ReportLogging logging = ReportLogging::log, const char *function = __builtin_FUNCTION());

    // Where reports go; an empty member keeps the process-wide default.
    struct Destinations {
        DiagnosticsErrorStore *errorStore = nullptr;
        CrashReportingService *crashReporting = nullptr;
        std::function<void(const QString &message, LogLevel level, LogCategory category)> log;
        const Clock *clock = nullptr;
    };

    // Sends every report to `destinations` while the returned object lives (tests and
    // benchmarks). Not meant to overlap with reports from other threads.
    class Redirection {
    public:
        explicit Redirection(const Destinations &destinations);
        ~Redirection();
        Redirection(const Redirection &) = delete;
        Redirection &operator=(const Redirection &) = delete;

    private:
        std::unique_ptr<Destinations> m_destinations;
        const Destinations *m_previous = nullptr;
    };

    static LogLevel logLevel(TrackedError::Severity severity);
};

} // namespace murmelo
