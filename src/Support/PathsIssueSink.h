#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace murmelo {

// A failure AppPaths met, in the foundation's own terms; the installed sink turns it
// into a structured error report.
struct PathsIssue {
    enum class Severity { error, critical };

    // The file system's error underneath.
    struct Cause {
        QString domain;
        qint64 code = 0;
        QString description;
        bool operator==(const Cause &) const = default;
    };

    // One extra property. A value with a maximum length is a label: the reporter trims
    // it, puts "unknown" for an empty one and cuts it to that many characters; 0 keeps
    // the value as it is.
    struct Property {
        QString key;
        QString value;
        int maxLength = 0;
        bool operator==(const Property &) const = default;
    };

    QString code;
    QString message;
    QString operation;
    Severity severity = Severity::error;
    bool retryable = false;
    std::optional<Cause> cause;
    QList<Property> properties;

    bool operator==(const PathsIssue &) const = default;
};

// Receives what AppPaths reports. Installed once at start (AppPaths::installIssueSink)
// so that the foundation calls nothing above it; without one, reports go to standard
// error. Any thread may call; a sink may ask AppPaths for the root again.
class PathsIssueSink {
public:
    virtual ~PathsIssueSink() = default;

    // `function` names the operation that raised the issue.
    virtual void report(const PathsIssue &issue, const char *function) = 0;
    // A diagnostics event with a few text fields.
    virtual void recordEvent(const QString &name, const QList<std::pair<QString, QString>> &fields) = 0;
};

} // namespace murmelo
