#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/LogSink.h"
#include "Support/PathsIssueSink.h"

namespace murmelo {

// The destinations the foundation (Logger, AppPaths) writes to in a program, which
// it knows only through its sink interfaces: the diagnostics application log for
// log lines, the error reporter and the diagnostics events for AppPaths' issues.
class FoundationSinks {
public:
    // Installs both sinks for the rest of the process. Called first thing by every
    // program that reports (the application's entry, test and benchmark mains); the
    // stores behind them are made on their first use, not here.
    static void install();

    // The log sink that writes into the process's diagnostics application log.
    static LogSink &applicationLog();
    // The issue sink that hands AppPaths' issues to the error reporter and its events
    // to the process's diagnostics event store.
    static PathsIssueSink &pathsIssues();

    // An AppPaths issue as the report it becomes: the settings area, surface "app_paths".
    static TrackedError trackedError(const PathsIssue &issue);
};

} // namespace murmelo
