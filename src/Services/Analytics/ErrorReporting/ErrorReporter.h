#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QString>

#include <optional>

namespace murmelo {

enum class ReportLogging { log, silent };

// The single entry through which the program reports a failure: it logs the record
// at the level its severity gives (unless silenced), appends it to the diagnostics
// error log and hands it to the crash-reporting service. Returns at once; never fails.
class ErrorReporter {
public:
    static void report(const TrackedError &error, const std::optional<QString> &logMessage = std::nullopt,
                       ReportLogging logging = ReportLogging::log, const char *function = __builtin_FUNCTION());
};

} // namespace murmelo
