#include "Services/Analytics/ErrorReporting/ErrorReporter.h"

#include "Diagnostics/DiagnosticsErrorStore.h"
#include "Services/Analytics/ErrorReporting/CrashReportingService.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <atomic>

namespace murmelo {

namespace {

std::atomic<const ErrorReporter::Destinations *> redirected {nullptr};

} // namespace

LogLevel ErrorReporter::logLevel(TrackedError::Severity severity)
{
    switch (severity) {
    case TrackedError::Severity::warning:
        return LogLevel::warning;
    case TrackedError::Severity::error:
        return LogLevel::error;
    case TrackedError::Severity::critical:
        return LogLevel::fault;
    }
    return LogLevel::error;
}

void ErrorReporter::report(
    const TrackedError &error, const std::optional<QString> &logMessage, ReportLogging logging, const char *)
{
    const Destinations *destinations = redirected.load(std::memory_order_acquire);

    if (logging == ReportLogging::log) {
        const QString &text = logMessage ? *logMessage : error.message;
        const LogLevel level = logLevel(error.severity);
        if (destinations && destinations->log)
            destinations->log(text, level, error.category);
        else
            Logger::log(text, level, error.category);
    }

    const QDateTime now
        = destinations && destinations->clock ? destinations->clock->now() : QDateTime::currentDateTimeUtc();
    DiagnosticsErrorStore &store = destinations && destinations->errorStore ? *destinations->errorStore
                                                                            : DiagnosticsErrorStore::shared();
    store.record(error, now);

    CrashReportingService &crashReporting = destinations && destinations->crashReporting
        ? *destinations->crashReporting
        : CrashReportingService::shared();
    crashReporting.capture(error);
}

ErrorReporter::Redirection::Redirection(const Destinations &destinations)
    : m_destinations(std::make_unique<Destinations>(destinations))
    , m_previous(redirected.exchange(m_destinations.get(), std::memory_order_acq_rel))
{
}

ErrorReporter::Redirection::~Redirection()
{
    redirected.store(m_previous, std::memory_order_release);
}

} // namespace murmelo
