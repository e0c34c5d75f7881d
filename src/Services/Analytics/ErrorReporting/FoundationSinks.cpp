#include "Services/Analytics/ErrorReporting/FoundationSinks.h"

#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Diagnostics/DiagnosticsEventStore.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Support/AppPaths.h"
#include "Support/Logger.h"

#include <QDateTime>

namespace murmelo {

namespace {

// Looks the store up at each line, so installing makes no store (and resolves no
// data folder) before something is logged.
class ApplicationLogSink final : public LogSink {
public:
    void append(const QString &level, const QString &category, const QString &message,
        const QDateTime &timestamp) override
    {
        DiagnosticsAppLogStore::shared().append(level, category, message, timestamp);
    }
};

class ReportingPathsIssueSink final : public PathsIssueSink {
public:
    void report(const PathsIssue &issue, const char *function) override
    {
        ErrorReporter::report(
            FoundationSinks::trackedError(issue), std::nullopt, ReportLogging::log, function);
    }

    void recordEvent(const QString &name, const QList<std::pair<QString, QString>> &fields) override
    {
        DiagnosticsFields stored;
        for (const auto &[key, value] : fields)
            stored.insert(key, value);
        DiagnosticsEventStore::shared().record(name, stored, QDateTime::currentDateTimeUtc());
    }
};

TrackedError::Severity severity(PathsIssue::Severity value)
{
    switch (value) {
    case PathsIssue::Severity::error:
        return TrackedError::Severity::error;
    case PathsIssue::Severity::critical:
        return TrackedError::Severity::critical;
    }
    return TrackedError::Severity::error;
}

} // namespace

void FoundationSinks::install()
{
    Logger::installSink(&applicationLog());
    AppPaths::installIssueSink(&pathsIssues());
}

// Never destroyed: lines logged during static destruction still find their sink.
LogSink &FoundationSinks::applicationLog()
{
    static auto *const sink = new ApplicationLogSink;
    return *sink;
}

PathsIssueSink &FoundationSinks::pathsIssues()
{
    static auto *const sink = new ReportingPathsIssueSink;
    return *sink;
}

TrackedError FoundationSinks::trackedError(const PathsIssue &issue)
{
    AnalyticsProperties properties;
    for (const PathsIssue::Property &property : issue.properties) {
        properties.insert(property.key,
            property.maxLength > 0
                ? sanitizedAnalyticsString(property.value, QStringLiteral("unknown"), property.maxLength)
                : property.value);
    }
    std::optional<UnderlyingError> underlying;
    if (issue.cause)
        underlying = UnderlyingError {issue.cause->domain, issue.cause->code, issue.cause->description};
    return TrackedError::settings({.code = issue.code,
        .message = issue.message,
        .operation = issue.operation,
        .surface = QStringLiteral("app_paths"),
        .severity = severity(issue.severity),
        .retryable = issue.retryable,
        .underlyingError = underlying,
        .extraProperties = properties});
}

} // namespace murmelo
