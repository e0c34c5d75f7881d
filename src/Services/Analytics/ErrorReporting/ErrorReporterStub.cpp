// Temporary stand-in until the error-reporting core lands: logs to standard error only.
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"

#include <cstdio>

namespace murmelo {

void ErrorReporter::report(const TrackedError &error, const std::optional<QString> &logMessage,
                           ReportLogging logging, const char *)
{
    if (logging == ReportLogging::silent)
        return;
    const QString line = logMessage.value_or(error.fingerprint() + QStringLiteral(": ") + error.message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace murmelo
