#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Diagnostics/DiagnosticsErrorStore.h"
#include "Services/Analytics/ErrorReporting/CrashReportingService.h"
#include "Services/Analytics/ErrorReporting/SentryService.h"
#include "Support/Async/ManualClock.h"
#include "TestSupport/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace murmelo {
namespace {

class RecordingCrashReporting final : public CrashReportingService {
public:
    void capture(const TrackedError &error) override
    {
        QMutexLocker locker(&m_lock);
        captured.push_back(error);
    }
    void addBreadcrumb(const QString &, const QString &, CrashReportLevel, const QVariantMap &) override { }

    std::vector<TrackedError> captured;

private:
    QMutex m_lock;
};

struct LogLine {
    QString message;
    LogLevel level;
    LogCategory category;
};

class ErrorReporterTest : public ::testing::Test {
protected:
    ErrorReporterTest()
        : folder(testing::TestEnvironment::root() + QStringLiteral("/reporter-XXXXXX"))
        , store(folder.path())
        , redirection(ErrorReporter::Destinations {.errorStore = &store,
              .crashReporting = &crashReporting,
              .log =
                  [this](const QString &message, LogLevel level, LogCategory category) {
                      logLines.push_back({message, level, category});
                  },
              .clock = &clock})
    {
    }

    std::vector<QJsonObject> storedLines()
    {
        store.flush();
        std::vector<QJsonObject> lines;
        for (const QByteArray &line : store.readAll().value_or(QByteArray()).split('\n')) {
            if (!line.isEmpty())
                lines.push_back(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    static TrackedError failure(TrackedError::Severity severity)
    {
        return TrackedError::transcription({.code = QStringLiteral("engine_failed"),
            .message = QStringLiteral("The engine stopped."),
            .operation = QStringLiteral("transcribe"),
            .surface = QStringLiteral("TranscriptionManager"),
            .severity = severity});
    }

    QTemporaryDir folder;
    DiagnosticsErrorStore store;
    RecordingCrashReporting crashReporting;
    ManualClock clock {QDateTime::fromString(QStringLiteral("2026-03-01T09:15:42Z"), Qt::ISODate)};
    std::vector<LogLine> logLines;
    ErrorReporter::Redirection redirection;
};

TEST_F(ErrorReporterTest, LogsAtTheSeverityLevelStoresAndHandsOver)
{
    const struct {
        TrackedError::Severity severity;
        LogLevel level;
    } cases[] = {{TrackedError::Severity::warning, LogLevel::warning},
        {TrackedError::Severity::error, LogLevel::error},
        {TrackedError::Severity::critical, LogLevel::fault}};
    for (const auto &c : cases) {
        logLines.clear();
        crashReporting.captured.clear();
        const TrackedError error = failure(c.severity);
        ErrorReporter::report(error);
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0].message, QStringLiteral("The engine stopped."));
        EXPECT_EQ(logLines[0].level, c.level);
        EXPECT_EQ(logLines[0].category, LogCategory::transcription);
        ASSERT_EQ(crashReporting.captured.size(), 1u) << "every severity reaches the service, warnings too";
        EXPECT_EQ(crashReporting.captured[0], error);
    }
    const auto lines = storedLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].value(u"severity").toString(), QStringLiteral("warning"));
    EXPECT_EQ(lines[2].value(u"severity").toString(), QStringLiteral("critical"));
    EXPECT_EQ(lines[0].value(u"ts").toString(), QStringLiteral("2026-03-01T09:15:42Z"));
}

TEST_F(ErrorReporterTest, SilentReportIsStillStoredAndHandedOver)
{
    ErrorReporter::report(failure(TrackedError::Severity::error), std::nullopt, ReportLogging::silent);
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(crashReporting.captured.size(), 1u);
    EXPECT_EQ(storedLines().size(), 1u);
}

TEST_F(ErrorReporterTest, LogMessageChangesOnlyTheLogLine)
{
    ErrorReporter::report(failure(TrackedError::Severity::error), QStringLiteral("Engine stopped (code 3)"));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].message, QStringLiteral("Engine stopped (code 3)"));
    EXPECT_EQ(crashReporting.captured.at(0).message, QStringLiteral("The engine stopped."));
    EXPECT_EQ(storedLines().at(0).value(u"message").toString(), QStringLiteral("The engine stopped."));
}

TEST_F(ErrorReporterTest, RepeatedReportsAreEachLoggedAndStored)
{
    ErrorReporter::report(failure(TrackedError::Severity::error));
    ErrorReporter::report(failure(TrackedError::Severity::error));
    EXPECT_EQ(logLines.size(), 2u);
    EXPECT_EQ(crashReporting.captured.size(), 2u);
    EXPECT_EQ(storedLines().size(), 2u);
}

TEST_F(ErrorReporterTest, ReportsFromManyThreadsAllArrive)
{
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < perThread; ++i)
                ErrorReporter::report(
                    failure(TrackedError::Severity::warning), std::nullopt, ReportLogging::silent);
        });
    }
    for (auto &worker : workers)
        worker.join();
    EXPECT_EQ(crashReporting.captured.size(), size_t(threads * perThread));
    EXPECT_EQ(storedLines().size(), size_t(threads * perThread));
}

TEST(ErrorReporterSharedTest, AReportReachesTheApplicationsErrorLog)
{
    ErrorReporter::report(TrackedError::lifecycle({.code = QStringLiteral("shared_path_check"),
                              .message = QStringLiteral("m"),
                              .operation = QStringLiteral("o"),
                              .surface = QStringLiteral("s")}),
        std::nullopt, ReportLogging::silent);
    DiagnosticsErrorStore::shared().flush();
    EXPECT_TRUE(
        DiagnosticsErrorStore::shared().readAll().value_or(QByteArray()).contains("shared_path_check"));
}

TEST(SentryServiceTest, WithoutAServiceAddressCrashReportingIsDisabled)
{
    EXPECT_FALSE(SentryService::shared().isConfigured());
    EXPECT_EQ(&CrashReportingService::shared(), &SentryService::shared());
    // Dropping is all it does; nothing to observe but that it returns.
    SentryService::shared().capture(TrackedError::ui({.code = QStringLiteral("c")}));
    SentryService::shared().addBreadcrumb(QStringLiteral("ui"), QStringLiteral("opened"));
    EXPECT_TRUE(SentryService(SentryConfiguration {QStringLiteral("https://key@host/1")}).isConfigured());
}

} // namespace
} // namespace murmelo
