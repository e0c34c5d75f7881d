#pragma once

// Collects what the capture code reports through ErrorReporter while it lives.

#include "Diagnostics/DiagnosticsErrorStore.h"
#include "Services/Analytics/ErrorReporting/CrashReportingService.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace murmelo::testing {

class CapturedReports {
public:
    CapturedReports()
        : m_store(m_folder.path())
        , m_redirection(ErrorReporter::Destinations {.errorStore = &m_store,
              .crashReporting = &m_crashReporting,
              .log = [this](const QString &message, LogLevel, LogCategory) { m_logLines.append(message); }})
    {
    }

    const std::vector<TrackedError> &reports() const { return m_crashReporting.captured; }
    QStringList codes() const
    {
        QStringList codes;
        for (const TrackedError &error : reports())
            codes.append(error.code);
        return codes;
    }
    const TrackedError *find(const QString &code) const
    {
        for (const TrackedError &error : reports()) {
            if (error.code == code)
                return &error;
        }
        return nullptr;
    }
    // Lines the reports themselves logged.
    const QStringList &logLines() const { return m_logLines; }

private:
    class Recorder final : public CrashReportingService {
    public:
        void capture(const TrackedError &error) override { captured.push_back(error); }
        void addBreadcrumb(const QString &, const QString &, CrashReportLevel, const QVariantMap &) override
        {
        }
        std::vector<TrackedError> captured;
    };

    QTemporaryDir m_folder;
    DiagnosticsErrorStore m_store;
    Recorder m_crashReporting;
    QStringList m_logLines;
    ErrorReporter::Redirection m_redirection;
};

} // namespace murmelo::testing
