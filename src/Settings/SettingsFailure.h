#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <functional>

namespace murmelo {

// One failure of the settings code, as handed to the report.
struct SettingsFailure {
    QString code;
    QString message;
    QString operation;
    TrackedError::Severity severity = TrackedError::Severity::error;
    bool retryable = true;
    std::optional<UnderlyingError> underlyingError;
    AnalyticsProperties properties;
    const char *function = "";
};

// Where the settings code hands its tracked errors; the application passes the
// error reporter, tests pass a recorder.
using SettingsErrorSink = std::function<void(const TrackedError &error, const char *function)>;

} // namespace murmelo
