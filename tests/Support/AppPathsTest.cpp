#include "Support/AppPaths.h"
#include "Diagnostics/DiagnosticsEventStore.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace murmelo;

namespace {

struct Report {
    TrackedError error;
    QString function;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isRealFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Each test gets a fresh test data root, a fresh root resolution and a recorder
// of the reports AppPaths raises.
class AppPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testRoot.isValid());
        dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        ASSERT_FALSE(dataHome.isEmpty());
        removeOrdinaryModelsLink();
        qputenv("MURMELO_TEST_DATA_ROOT", testRoot.path().toLocal8Bit());
        AppPaths::resetRootForTesting();
        AppPaths::setReportHandlerForTesting([this](const TrackedError &error, const char *function) {
            reports.push_back({error, QString::fromLatin1(function)});
        });
    }

    void TearDown() override
    {
        qunsetenv("MURMELO_TEST_DATA_ROOT");
        AppPaths::setReportHandlerForTesting({});
        AppPaths::resetRootForTesting();
        removeOrdinaryModelsLink();
    }

    QString root() const { return testRoot.path(); }
    QString ordinaryModelsFolder() const { return dataHome + QStringLiteral("/NeuralAudio"); }

    void removeOrdinaryModelsLink() const
    {
        const QFileInfo info(ordinaryModelsFolder());
        if (info.isSymLink())
            QFile::remove(ordinaryModelsFolder());
        else if (info.isDir())
            QDir(ordinaryModelsFolder()).removeRecursively();
    }

    QStringList reportCodes() const
    {
        QStringList codes;
        for (const Report &report : reports)
            codes.append(report.error.code);
        return codes;
    }

    QTemporaryDir testRoot;
    QString dataHome;
    std::vector<Report> reports;
};

struct Location {
    const char *name;
    std::function<QString()> accessor;
    const char *relativePath;
    // The folder expected to exist afterwards (relative to the test root), and one
    // that must not.
    const char *created;
    const char *notCreated;
};

TEST_F(AppPathsTest, EveryLocationLivesInsideTheTestRootItself)
{
    const std::vector<Location> locations {
        {"root", AppPaths::murmeloRoot, "", "", nullptr},
        {"recordings", AppPaths::recordingsDirectory, "Recordings", "Recordings", nullptr},
        {"imported", AppPaths::importedFilesDirectory, "ImportedFiles", "ImportedFiles", nullptr},
        {"database", AppPaths::databaseURL, "Database/murmelo.sqlite", "Database", "Database/murmelo.sqlite"},
        {"journal", AppPaths::recordingJournalURL, "Journals/recording-journal.json", "Journals",
            "Journals/recording-journal.json"},
        {"helper", AppPaths::autoDictionaryHelperDirectory, "AutoDictionaryHelper", "AutoDictionaryHelper",
            nullptr},
        {"whisper", AppPaths::whisperRuntimeModelsDirectory, "WhisperRuntime", "WhisperRuntime", nullptr},
        {"whisperHub", AppPaths::whisperRuntimeHubModelsDirectory,
            "WhisperRuntime/Models/murmelo/whisper-models", "WhisperRuntime/Models/murmelo/whisper-models",
            nullptr},
        {"tokenizers", AppPaths::whisperRuntimeTokenizersDirectory, "WhisperRuntime/Tokenizers",
            "WhisperRuntime/Tokenizers", nullptr},
        {"neuralAudio", AppPaths::neuralAudioModelsDirectory, "NeuralAudio", "NeuralAudio", nullptr},
        {"modelPath", [] { return AppPaths::neuralAudioModelPath(SpeechModelSelection::englishOnly); },
            "NeuralAudio/Models/english_only", "NeuralAudio", "NeuralAudio/Models"},
        {"modelDirectory", [] { return AppPaths::neuralAudioModelDirectory(SpeechModelSelection::japanese); },
            "NeuralAudio/Models/japanese", "NeuralAudio/Models/japanese", nullptr},
    };
    for (const Location &location : locations) {
        SCOPED_TRACE(location.name);
        const QString relative = QString::fromUtf8(location.relativePath);
        const QString expected = relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
        EXPECT_EQ(location.accessor(), expected);
        EXPECT_TRUE(isRealFolder(root() + QLatin1Char('/') + QString::fromUtf8(location.created)));
        if (location.notCreated) {
            EXPECT_FALSE(
                QFileInfo::exists(root() + QLatin1Char('/') + QString::fromUtf8(location.notCreated)));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Murmelo")));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AppPathsTest, OrdinaryRunUsesTheDataFolderWithModelsBesideTheRoot)
{
    qunsetenv("MURMELO_TEST_DATA_ROOT");
    AppPaths::resetRootForTesting();
    EXPECT_EQ(AppPaths::murmeloRoot(), dataHome + QStringLiteral("/Murmelo"));
    EXPECT_EQ(AppPaths::neuralAudioModelsDirectory(), dataHome + QStringLiteral("/NeuralAudio"));
    EXPECT_TRUE(isRealFolder(dataHome + QStringLiteral("/Murmelo")));
    EXPECT_TRUE(isRealFolder(dataHome + QStringLiteral("/NeuralAudio")));
    EXPECT_FALSE(QFileInfo::exists(dataHome + QStringLiteral("/Murmelo/NeuralAudio")));
}

TEST_F(AppPathsTest, TheRootIsResolvedOncePerProcess)
{
    const QString first = AppPaths::murmeloRoot();
    QTemporaryDir other;
    qputenv("MURMELO_TEST_DATA_ROOT", other.path().toLocal8Bit());
    EXPECT_EQ(AppPaths::murmeloRoot(), first);
    EXPECT_EQ(AppPaths::recordingsDirectory(), first + QStringLiteral("/Recordings"));
}

TEST_F(AppPathsTest, DanglingLinkIsReplacedByARealFolder)
{
    const QString recordings = root() + QStringLiteral("/Recordings");
    ASSERT_TRUE(QFile::link(root() + QStringLiteral("/gone"), recordings));
    EXPECT_EQ(AppPaths::recordingsDirectory(), recordings);
    EXPECT_TRUE(isRealFolder(recordings));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/gone")));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AppPathsTest, LinkToAnExistingFolderStaysAndIsUsed)
{
    const QString elsewhere = root() + QStringLiteral("/elsewhere");
    const QString recordings = root() + QStringLiteral("/Recordings");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, recordings));
    EXPECT_EQ(AppPaths::recordingsDirectory(), recordings);
    EXPECT_TRUE(QFileInfo(recordings).isSymLink());
    EXPECT_TRUE(reports.empty());
}

TEST_F(AppPathsTest, FileWhereAFolderBelongsIsReportedOncePerCallAndKept)
{
    const QString recordings = root() + QStringLiteral("/Recordings");
    AppPaths::murmeloRoot();
    ASSERT_TRUE(writeFile(recordings, "keep me"));

    EXPECT_EQ(AppPaths::recordingsDirectory(), recordings);
    EXPECT_EQ(AppPaths::recordingsDirectory(), recordings);

    EXPECT_EQ(reportCodes(),
        (QStringList {QStringLiteral("expected_directory_found_file"),
            QStringLiteral("expected_directory_found_file")}));
    const Report &report = reports.front();
    EXPECT_EQ(report.error.domain, QStringLiteral("settings"));
    EXPECT_EQ(report.error.category, LogCategory::settings);
    EXPECT_EQ(report.error.message, QStringLiteral("Expected directory but found file"));
    EXPECT_EQ(report.error.operation, QStringLiteral("ensure_directory"));
    EXPECT_EQ(report.error.surface, QStringLiteral("app_paths"));
    EXPECT_EQ(report.error.severity, TrackedError::Severity::error);
    EXPECT_FALSE(report.error.retryable);
    EXPECT_EQ(report.error.extraProperties,
        (AnalyticsProperties {{QStringLiteral("path"), QStringLiteral("Recordings")}}));
    EXPECT_EQ(report.function, QStringLiteral("ensureDirectory(_:)"));
    EXPECT_EQ(readFile(recordings), QByteArray("keep me"));
}

TEST_F(AppPathsTest, FolderThatCannotBeCreatedIsReportedAsRetryable)
{
    ASSERT_TRUE(writeFile(root() + QStringLiteral("/blocker"), "x"));
    const QString wanted = root() + QStringLiteral("/blocker/inner");
    EXPECT_EQ(AppPaths::ensureDirectory(wanted), wanted);
    ASSERT_EQ(reportCodes(), QStringList {QStringLiteral("create_directory_failed")});
    const TrackedError &error = reports.front().error;
    EXPECT_EQ(error.message, QStringLiteral("Failed to create directory"));
    EXPECT_TRUE(error.retryable);
    ASSERT_TRUE(error.underlyingError);
    EXPECT_NE(error.underlyingError->code, 0);
    EXPECT_FALSE(error.underlyingError->localizedDescription.isEmpty());
    EXPECT_EQ(error.extraProperties.value(QStringLiteral("path")).toString(), QStringLiteral("inner"));
}

TEST_F(AppPathsTest, ReportsRaisedWhileResolvingTheRootAreStillDelivered)
{
    // The test root is a file: resolution reports it, and a report handler that
    // asks for the root again (as the real reporter's stores do) must not deadlock.
    const QString fileRoot = root() + QStringLiteral("/root-file");
    ASSERT_TRUE(writeFile(fileRoot, "x"));
    qputenv("MURMELO_TEST_DATA_ROOT", fileRoot.toLocal8Bit());
    AppPaths::resetRootForTesting();
    QString seenFromHandler;
    AppPaths::setReportHandlerForTesting([&](const TrackedError &error, const char *) {
        reports.push_back({error, {}});
        seenFromHandler = AppPaths::murmeloRoot();
    });
    EXPECT_EQ(AppPaths::murmeloRoot(), fileRoot);
    EXPECT_EQ(reportCodes(), QStringList {QStringLiteral("expected_directory_found_file")});
    EXPECT_EQ(seenFromHandler, fileRoot);
}

TEST_F(AppPathsTest, SymlinkDestinationResolvesRelativeToTheLinksFolder)
{
    const QString folder = root() + QStringLiteral("/links");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(
        ::symlink("../target/./x", (folder + QStringLiteral("/relative")).toLocal8Bit().constData()), 0);
    ASSERT_EQ(
        ::symlink("/absolute//place/", (folder + QStringLiteral("/absolute")).toLocal8Bit().constData()), 0);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/plain"), "x"));

    EXPECT_EQ(AppPaths::symlinkDestination(folder + QStringLiteral("/relative")),
        root() + QStringLiteral("/target/x"));
    EXPECT_EQ(AppPaths::symlinkDestination(folder + QStringLiteral("/absolute")),
        QStringLiteral("/absolute/place"));
    EXPECT_EQ(AppPaths::symlinkDestination(folder + QStringLiteral("/plain")), std::nullopt);
    EXPECT_EQ(AppPaths::symlinkDestination(folder + QStringLiteral("/missing")), std::nullopt);
}

TEST_F(AppPathsTest, StaleLinkRemovalNeverTouchesTheDestination)
{
    const QString expected = root() + QStringLiteral("/expected");
    const QString other = root() + QStringLiteral("/other");
    const QString link = root() + QStringLiteral("/link");
    ASSERT_TRUE(QDir().mkpath(expected));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(writeFile(other + QStringLiteral("/data"), "x"));

    ASSERT_TRUE(QFile::link(other, link));
    AppPaths::removeStaleSymlinkIfNeeded(link);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "an existing destination with no expectation stays";

    AppPaths::removeStaleSymlinkIfNeeded(link, other + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the expected destination, however spelled, stays";

    AppPaths::removeStaleSymlinkIfNeeded(link, expected);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "a link pointing elsewhere goes";
    EXPECT_EQ(readFile(other + QStringLiteral("/data")), QByteArray("x"));

    AppPaths::removeStaleSymlinkIfNeeded(other);
    EXPECT_TRUE(isRealFolder(other)) << "a real folder is not a link";
    EXPECT_TRUE(reports.empty());
}

struct RootValue {
    const char *value;
    bool accepted;
    const char *resolved;
    bool warns;
};

TEST_F(AppPathsTest, TestRootMustBeAnAbsolutePathThatStaysInItsFolder)
{
    const RootValue cases[] = {
        {"/srv/murmelo-tests/run-1", true, "/srv/murmelo-tests/run-1", false},
        {"/srv/murmelo-tests/run-2/", true, "/srv/murmelo-tests/run-2", false},
        {"/srv/./murmelo-tests//run-3", true, "/srv/murmelo-tests/run-3", false},
        {"   ", false, nullptr, false},
        {"\n\t", false, nullptr, false},
        {"relative/run", false, nullptr, true},
        {"./run", false, nullptr, true},
        {"~/run", false, nullptr, true},
        {" /srv/leading-space", false, nullptr, true},
        {"/srv/murmelo-tests/../../etc", false, nullptr, true},
        {"/srv/..", false, nullptr, true},
    };
    for (const RootValue &c : cases) {
        SCOPED_TRACE(c.value);
        qputenv("MURMELO_TEST_DATA_ROOT", c.value);
        ::testing::internal::CaptureStderr();
        const auto result = AppPaths::testDataRoot();
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*result, QString::fromUtf8(c.resolved));
        }
        if (c.warns) {
            EXPECT_NE(output.find("MURMELO_TEST_DATA_ROOT ignored"), std::string::npos) << output;
            EXPECT_NE(output.find(c.value), std::string::npos) << output;
        } else {
            EXPECT_EQ(output, "");
        }
    }
}

TEST_F(AppPathsTest, RefusedTestRootMeansAnOrdinaryRun)
{
    qputenv("MURMELO_TEST_DATA_ROOT", "relative/root");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AppPaths::murmeloRoot(), dataHome + QStringLiteral("/Murmelo"));
    AppPaths::applyTestOverridesIfNeeded();
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/relative")));
    EXPECT_FALSE(QFileInfo(ordinaryModelsFolder()).isSymLink());
}

TEST_F(AppPathsTest, TestOverrideLinksTheOrdinaryModelsFolderToTheTestRoot)
{
    AppPaths::applyTestOverridesIfNeeded();
    const QString overrideFolder = root() + QStringLiteral("/NeuralAudio");
    EXPECT_TRUE(isRealFolder(overrideFolder));
    EXPECT_TRUE(QFileInfo(ordinaryModelsFolder()).isSymLink());
    EXPECT_EQ(AppPaths::symlinkDestination(ordinaryModelsFolder()), overrideFolder);

    AppPaths::applyTestOverridesIfNeeded();
    EXPECT_EQ(AppPaths::symlinkDestination(ordinaryModelsFolder()), overrideFolder);
    EXPECT_TRUE(reports.empty());
}

TEST_F(AppPathsTest, TestOverrideReplacesALinkLeftByAnEarlierRun)
{
    QTemporaryDir earlier;
    const QString earlierModels = earlier.path() + QStringLiteral("/NeuralAudio");
    ASSERT_TRUE(QDir().mkpath(earlierModels));
    ASSERT_TRUE(QFile::link(earlierModels, ordinaryModelsFolder()));
    AppPaths::applyTestOverridesIfNeeded();
    EXPECT_EQ(AppPaths::symlinkDestination(ordinaryModelsFolder()), root() + QStringLiteral("/NeuralAudio"));
    EXPECT_TRUE(isRealFolder(earlierModels)) << "only the link goes";

    removeOrdinaryModelsLink();
    ASSERT_TRUE(QFile::link(root() + QStringLiteral("/deleted-run/NeuralAudio"), ordinaryModelsFolder()));
    AppPaths::applyTestOverridesIfNeeded();
    EXPECT_EQ(AppPaths::symlinkDestination(ordinaryModelsFolder()), root() + QStringLiteral("/NeuralAudio"));
}

TEST_F(AppPathsTest, TestOverrideLeavesARealModelsFolderAlone)
{
    ASSERT_TRUE(QDir().mkpath(ordinaryModelsFolder()));
    ASSERT_TRUE(writeFile(ordinaryModelsFolder() + QStringLiteral("/model.bin"), "weights"));
    AppPaths::applyTestOverridesIfNeeded();
    EXPECT_TRUE(isRealFolder(ordinaryModelsFolder()));
    EXPECT_EQ(readFile(ordinaryModelsFolder() + QStringLiteral("/model.bin")), QByteArray("weights"));
}

TEST_F(AppPathsTest, OrdinaryRunMakesNoOverrideLink)
{
    qunsetenv("MURMELO_TEST_DATA_ROOT");
    AppPaths::applyTestOverridesIfNeeded();
    EXPECT_FALSE(QFileInfo::exists(ordinaryModelsFolder()));
}

// Death tests run the statement in a forked child; the child's hooks write to
// standard error so the order of report, event and stop can be checked.
class PrintingEventStore final : public DiagnosticsEventStore {
public:
    void record(const QString &name, const DiagnosticsFields &fields, const QDateTime &) override
    {
        std::fprintf(stderr, "event:%s:%s\n", qPrintable(name),
            qPrintable(std::get<QString>(fields.value(QStringLiteral("operation")))));
    }
    void flush() override { }
};

void printReports()
{
    AppPaths::setReportHandlerForTesting([](const TrackedError &error, const char *function) {
        std::fprintf(stderr, "report:%s:%s:%s\n", qPrintable(error.code),
            qPrintable(enumToString(error.severity)), function);
    });
}

TEST_F(AppPathsTest, MissingDataFolderStopsTheApplication)
{
    EXPECT_EXIT(
        {
            static PrintingEventStore events;
            printReports();
            AppPaths::setEventStoreForTesting(&events);
            qunsetenv("MURMELO_TEST_DATA_ROOT");
            qputenv("XDG_DATA_HOME", "relative/data");
            AppPaths::resetRootForTesting();
            AppPaths::recordingsDirectory();
        },
        ::testing::ExitedWithCode(AppPaths::stopExitStatus),
        "report:app_support_unavailable:critical:AppPaths\\.murmeloRoot\n"
        "event:app_support_unavailable:resolve_app_support\n"
        "Application Support directory unavailable; Murmelo cannot continue\\.\n");
}

TEST_F(AppPathsTest, OverrideLinkThatCannotBeMadeStopsTheApplication)
{
    const QString blocker = root() + QStringLiteral("/blocker");
    ASSERT_TRUE(writeFile(blocker, "x"));
    EXPECT_EXIT(
        {
            printReports();
            qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toLocal8Bit());
            AppPaths::applyTestOverridesIfNeeded();
        },
        ::testing::ExitedWithCode(AppPaths::stopExitStatus),
        "report:test_override_symlink_failed:critical:applyTestOverridesIfNeeded\\(\\)\n"
        "Failed to create NeuralAudio test override symlink at .*/blocker/data/NeuralAudio: .+\n");
}

} // namespace
