#include "Diagnostics/CrashMarker.h"
#include "Diagnostics/DiagnosticsEventStore.h"
#include "Diagnostics/DiagnosticsPaths.h"
#include "Support/Async/ManualClock.h"
#include "Support/Json.h"
#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace murmelo {
namespace {

using Classification = CrashMarker::UncleanExitClassification;

class CrashMarkerTest : public ::testing::Test {
protected:
    // A fresh marker over the same file: the next process of the application.
    std::unique_ptr<CrashMarker> nextProcess()
    {
        return std::make_unique<CrashMarker>(folder.path(), clock, events);
    }

    QJsonObject markerFile() const
    {
        QFile file(folder.path() + QStringLiteral("/crash_marker.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QTemporaryDir folder {testing::TestEnvironment::root() + QStringLiteral("/marker-XXXXXX")};
    ManualClock clock {QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate)};
    DiagnosticsEventStore events {folder.path(), clock};
};

TEST_F(CrashMarkerTest, ClassificationTable)
{
    const struct {
        bool crashLog, completed, quit;
        Classification expected;
    } cases[] = {
        {true, false, false, {"likely_crash", "high"}},
        {true, true, true, {"likely_crash", "high"}},
        {false, false, true, {"likely_startup_failure", "high"}},
        {false, true, true, {"likely_user_termination", "medium"}},
        {false, true, false, {"likely_system_termination", "low"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrashMarker::classify(c.crashLog, c.completed, c.quit), c.expected)
            << qPrintable(c.expected.label);
}

TEST_F(CrashMarkerTest, FirstLaunchEverKnowsOfNoPreviousRun)
{
    auto marker = nextProcess();
    EXPECT_FALSE(marker->previousRunWasUnclean());
    marker->beginLaunch();
    const QJsonObject file = markerFile();
    EXPECT_EQ(file.value(u"Murmelo_Prev_Unclean"), QJsonValue(false));
    EXPECT_EQ(file.value(u"Murmelo_Prev_Launch_Completed"), QJsonValue(false));
    EXPECT_EQ(file.value(u"Murmelo_Prev_Quit_Requested"), QJsonValue(false));
    for (const char *absent : {"Murmelo_Prev_Timestamp", "Murmelo_Prev_Quit_Requested_Timestamp",
             "Murmelo_Prev_Quit_Requested_Source", "Murmelo_Quit_Requested_Source"})
        EXPECT_FALSE(file.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(file.value(u"Murmelo_LastRun_Unclean"), QJsonValue(true));
    EXPECT_EQ(file.value(u"Murmelo_Launch_Completed"), QJsonValue(false));
    EXPECT_EQ(json::date(file, QStringLiteral("Murmelo_LastRun_Timestamp")), clock.now());
    EXPECT_EQ(marker->previousLaunchContext(), CrashMarker::LaunchContext {});
    EXPECT_FALSE(marker->previousRunWasUnclean());
}

TEST_F(CrashMarkerTest, ANormalTerminationIsCleanEvenWithAQuitRequest)
{
    bool updatedTo = true;
    {
        auto run = nextProcess();
        run->setLastLaunchUncleanUpdater([&updatedTo](bool unclean) { updatedTo = unclean; });
        run->beginLaunch();
        run->completeLaunch();
        run->recordQuitRequest(QStringLiteral("app_should_terminate"));
        run->recordCleanExit();
    }
    EXPECT_FALSE(updatedTo);

    auto next = nextProcess();
    next->beginLaunch();
    const auto previous = next->previousLaunchContext();
    EXPECT_FALSE(previous.detectedUncleanExit);
    EXPECT_TRUE(previous.didRequestQuit);
    EXPECT_EQ(previous.quitRequestSource, QStringLiteral("app_should_terminate"));
    EXPECT_EQ(markerFile().value(u"Murmelo_Prev_Quit_Requested"), QJsonValue(true));
    EXPECT_FALSE(next->previousRunWasUnclean());
    EXPECT_EQ(next->diagnosticContext({}, false).classification, std::nullopt);
}

TEST_F(CrashMarkerTest, ARunThatEndedWhileLaunchingIsAStartupCrash)
{
    const QDateTime launchedAt = clock.now();
    nextProcess()->beginLaunch();
    clock.advance(std::chrono::minutes(5));

    auto next = nextProcess();
    next->beginLaunch();
    const auto previous = next->previousLaunchContext();
    EXPECT_TRUE(previous.detectedUncleanExit);
    EXPECT_TRUE(previous.startupCrash());
    EXPECT_EQ(previous.lastTimestamp, launchedAt);
    EXPECT_TRUE(next->previousRunWasUnclean());

    CrashLogDiagnostics::SearchResult withReport;
    withReport.attachedReportURL = QStringLiteral("/somewhere/Murmelo.crash");
    const auto noReport = next->diagnosticContext({}, false);
    EXPECT_EQ(noReport.classification, QStringLiteral("likely_startup_failure"));
    EXPECT_EQ(noReport.confidence, QStringLiteral("high"));
    EXPECT_TRUE(noReport.startupCrash);
    EXPECT_EQ(next->diagnosticContext(withReport, false).classification, QStringLiteral("likely_crash"));
}

TEST_F(CrashMarkerTest, TheLastOfTwoQuitRequestsWinsAndBothAreRecorded)
{
    auto run = nextProcess();
    run->beginLaunch();
    run->recordQuitRequest(QStringLiteral("quit_confirmation_modal"));
    clock.advance(std::chrono::seconds(3));
    run->recordQuitRequest(QStringLiteral("app_should_terminate"));
    const QJsonObject file = markerFile();
    EXPECT_EQ(
        file.value(u"Murmelo_Quit_Requested_Source").toString(), QStringLiteral("app_should_terminate"));
    EXPECT_EQ(json::date(file, QStringLiteral("Murmelo_Quit_Requested_Timestamp")), clock.now());

    events.flush();
    const QByteArray log = events.readAll().value_or(QByteArray());
    EXPECT_EQ(log.count("\"name\":\"app_quit_requested\""), 2);
    EXPECT_TRUE(log.contains(R"("source":{"string":{"_0":"quit_confirmation_modal"}})"));
}

TEST_F(CrashMarkerTest, ThePreviousContextIsTakenFromMemoryOnceThenFromTheSavedKeys)
{
    auto run = nextProcess();
    run->beginLaunch();
    run->completeLaunch();
    run->recordQuitRequest(QStringLiteral("onboarding_exit"));

    auto next = nextProcess();
    next->beginLaunch();
    const auto first = next->previousLaunchContext();
    const auto second = next->previousLaunchContext();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.detectedUncleanExit);
    EXPECT_EQ(first.quitRequestSource, QStringLiteral("onboarding_exit"));
}

TEST_F(CrashMarkerTest, DiagnosticContextChoosesBetweenLiveAndSavedRuns)
{
    // A command-line process that never marks a launch: the live keys describe the
    // last application run.
    auto run = nextProcess();
    run->beginLaunch();
    run->completeLaunch();
    EXPECT_TRUE(nextProcess()->diagnosticContext({}, true).detectedUncleanExit)
        << "the live run is unclean: it is chosen";

    run->recordCleanExit();
    nextProcess()->beginLaunch(); // a launch after a clean run …
    auto last = nextProcess();
    last->beginLaunch(); // … and one after a run that never exited: saved flag unclean
    last->recordCleanExit();
    const auto preferLive = last->diagnosticContext({}, true);
    EXPECT_TRUE(preferLive.detectedUncleanExit) << "live clean, saved unclean: the saved run is chosen";
    EXPECT_EQ(preferLive.classification, QStringLiteral("likely_startup_failure"));
    EXPECT_TRUE(last->diagnosticContext({}, false).detectedUncleanExit);
}

TEST_F(CrashMarkerTest, ADamagedMarkerFileReadsAsNoRunAndIsReplaced)
{
    QFile file(folder.path() + QStringLiteral("/crash_marker.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    auto marker = nextProcess();
    EXPECT_FALSE(marker->previousRunWasUnclean());
    marker->beginLaunch();
    EXPECT_EQ(markerFile().value(u"Murmelo_LastRun_Unclean"), QJsonValue(true));
}

// Something other than a marker at its path (a FIFO would block the launch in open(),
// a link to /dev/zero would never end) reads as no previous run and is replaced.
TEST_F(CrashMarkerTest, ASpecialFileAtTheMarkersPathReadsAsNoRunAndIsReplaced)
{
    const QString path = folder.path() + QStringLiteral("/crash_marker.json");
    const QByteArray name = QFile::encodeName(path);
    const std::vector<std::pair<const char *, std::function<bool()>>> cases {
        {"fifo", [&] { return ::mkfifo(name.constData(), 0600) == 0; }},
        {"link to /dev/zero", [&] { return ::symlink("/dev/zero", name.constData()) == 0; }},
        {"folder", [&] { return QDir().mkdir(path); }},
    };
    for (const auto &[label, make] : cases) {
        SCOPED_TRACE(label);
        QFile::remove(path);
        QDir(path).removeRecursively();
        ASSERT_TRUE(make());
        // A regression blocks in open() on the FIFO: a late writer releases it so the
        // test fails instead of hanging.
        std::atomic<bool> loaded {false};
        std::atomic<bool> rescued {false};
        std::thread rescuer([&] {
            for (int i = 0; i < 100 && !loaded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (loaded)
                return;
            rescued = true;
            const int handle = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (handle >= 0)
                ::close(handle);
        });
        auto marker = nextProcess();
        const bool unclean = marker->previousRunWasUnclean();
        loaded = true;
        rescuer.join();
        EXPECT_FALSE(rescued);
        EXPECT_FALSE(unclean);
        if (QFileInfo(path).isDir())
            continue; // a folder cannot be renamed over; the marker stays unsaved
        marker->beginLaunch();
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        EXPECT_EQ(markerFile().value(u"Murmelo_LastRun_Unclean"), QJsonValue(true));
    }
}

// ---------- Real processes ending cleanly, by SIGKILL and by SIGSEGV ----------

struct Ending {
    const char *name;
    QStringList steps;
    int signal; // 0: a normal exit
    bool crashReportLeft;
    std::optional<Classification> expected;
};

void PrintTo(const Ending &ending, std::ostream *out)
{
    *out << ending.name;
}

class CrashMarkerProcessTest : public ::testing::TestWithParam<Ending> { };

TEST_P(CrashMarkerProcessTest, TheNextLaunchKnowsHowTheChildEnded)
{
    const Ending &ending = GetParam();
    QTemporaryDir home(testing::TestEnvironment::root() + QStringLiteral("/child-XXXXXX"));
    const QString dataRoot = home.path() + QStringLiteral("/data-root");
    QProcessEnvironment environment
        = testing::TestEnvironment::childEnvironment(home.path() + QStringLiteral("/xdg"));
    environment.insert(QStringLiteral("MURMELO_TEST_DATA_ROOT"), dataRoot);
    // In a sanitizer build the child must die by its signal, not be reported by the runtime.
    for (const QString &variable : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("TSAN_OPTIONS")}) {
        const QString options = environment.value(variable);
        environment.insert(variable,
            (options.isEmpty() ? QString() : options + QLatin1Char(':')) + QStringLiteral("handle_segv=0"));
    }

    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(
        testing::TestEnvironment::programPath(QStringLiteral("murmelo_crash_marker_child")), ending.steps);
    ASSERT_TRUE(child.waitForFinished(30000)) << qPrintable(child.errorString());
    if (ending.signal) {
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(child.exitCode(), ending.signal);
    } else {
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
    }

    const QString diagnostics = dataRoot + QStringLiteral("/Diagnostics");
    const QString crashReports = DiagnosticsPaths::crashReportsFolder(diagnostics);
    if (ending.crashReportLeft) {
        // What the crash handler leaves behind for the next launch.
        QDir().mkpath(crashReports);
        QFile report(crashReports + QStringLiteral("/Murmelo-2026-03-01-091500.crash"));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("signal 11 (SIGSEGV)\n");
    }

    ManualClock clock;
    DiagnosticsEventStore events(home.path() + QStringLiteral("/events"), clock);
    CrashMarker nextLaunch(diagnostics, clock, events);
    nextLaunch.beginLaunch();
    const auto previous = nextLaunch.previousLaunchContext();
    const auto search = CrashLogDiagnostics::search({crashReports}, {});
    EXPECT_EQ(previous.detectedUncleanExit, ending.expected.has_value());
    EXPECT_EQ(nextLaunch.previousRunWasUnclean(), ending.expected.has_value());
    const auto context = nextLaunch.diagnosticContext(search, false);
    EXPECT_EQ(context.classification, ending.expected ? std::optional(ending.expected->label) : std::nullopt);
    EXPECT_EQ(
        context.confidence, ending.expected ? std::optional(ending.expected->confidence) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Endings, CrashMarkerProcessTest,
    ::testing::Values(
        Ending {"clean_exit", {"launch", "completed", "quit:app_should_terminate", "clean", "exit"}, 0, false,
            std::nullopt},
        Ending {"sigkill_while_launching", {"launch", "sigkill"}, SIGKILL, false,
            Classification {"likely_startup_failure", "high"}},
        Ending {"sigkill_after_launching", {"launch", "completed", "sigkill"}, SIGKILL, false,
            Classification {"likely_system_termination", "low"}},
        Ending {"sigkill_after_quit_request",
            {"launch", "completed", "quit:quit_confirmation_modal", "sigkill"}, SIGKILL, false,
            Classification {"likely_user_termination", "medium"}},
        Ending {"sigsegv_without_report", {"launch", "completed", "sigsegv"}, SIGSEGV, false,
            Classification {"likely_system_termination", "low"}},
        Ending {"sigsegv_with_report", {"launch", "completed", "sigsegv"}, SIGSEGV, true,
            Classification {"likely_crash", "high"}}),
    [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

} // namespace
} // namespace murmelo
