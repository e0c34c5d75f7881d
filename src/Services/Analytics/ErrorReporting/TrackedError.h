#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Support/EnumStrings.h"
#include "Support/LogCategory.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// The error underneath a tracked error, in a platform-neutral form.
struct UnderlyingError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;

    bool operator==(const UnderlyingError &) const = default;
};

// The fields a factory takes; each factory uses those its area allows.
struct TrackedErrorArgs;

// The one record by which any part of the program describes a failure worth
// keeping; handed once to ErrorReporter::report().
struct TrackedError {
    enum class Severity { warning, error, critical };

    QString domain;
    QString code;
    QString message;
    LogCategory category = LogCategory::app;
    QString operation;
    QString surface;
    Severity severity = Severity::error;
    bool retryable = false;
    std::optional<UnderlyingError> underlyingError;
    std::optional<QString> underlyingErrorDescription;
    QStringList breadcrumbs;
    AnalyticsProperties extraProperties;
    std::optional<QString> messageID;
    std::optional<QString> fingerprintOverride;

    // The grouping key: the override when one is set (even an empty one), otherwise
    // "domain|operation|code".
    QString fingerprint() const;
    // The record as the flat property set of a crash-report event.
    AnalyticsProperties analyticsProperties() const;

    // A record of any domain and category, every field taken from `args` as given
    // (message identifier, breadcrumbs and fingerprint override included).
    static TrackedError make(const QString &domain, LogCategory category, const TrackedErrorArgs &args);

    // The error family of a domain and code, from the telemetry catalogue; until a
    // catalogue is installed no record has a family. Install it once at start-up.
    using ErrorFamilyResolver = std::optional<QString> (*)(const QString &domain, const QString &code);
    static void setErrorFamilyResolver(ErrorFamilyResolver resolver);

    static TrackedError transcription(const TrackedErrorArgs &args);
    static TrackedError settings(const TrackedErrorArgs &args);
    static TrackedError lifecycle(const TrackedErrorArgs &args);
    static TrackedError ui(const TrackedErrorArgs &args);
    static TrackedError audio(const TrackedErrorArgs &args);
    static TrackedError llm(const TrackedErrorArgs &args);
    static TrackedError input(const TrackedErrorArgs &args);

    bool operator==(const TrackedError &) const = default;
};

struct TrackedErrorArgs {
    QString code;
    QString message;
    QString operation;
    QString surface;
    TrackedError::Severity severity = TrackedError::Severity::error;
    bool retryable = false;
    std::optional<UnderlyingError> underlyingError;
    QStringList breadcrumbs;
    AnalyticsProperties extraProperties;
    std::optional<QString> fingerprintOverride;
    std::optional<QString> messageID;
    // Stored unchanged when given (even empty); otherwise the underlying error's description.
    std::optional<QString> underlyingErrorDescription;
};

template <> struct EnumStrings<TrackedError::Severity> {
    static constexpr std::array entries {
        EnumEntry {TrackedError::Severity::warning, "warning"},
        EnumEntry {TrackedError::Severity::error, "error"},
        EnumEntry {TrackedError::Severity::critical, "critical"},
    };
};

} // namespace murmelo
