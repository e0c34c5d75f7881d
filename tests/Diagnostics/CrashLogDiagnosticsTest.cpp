#include "Diagnostics/CrashLogDiagnostics.h"
#include "TestSupport/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace murmelo {
namespace {

class CrashLogDiagnosticsTest : public ::testing::Test {
protected:
    QString makeFolder(const QString &name)
    {
        const QString path = root.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    QString writeReport(const QString &folder, const QString &name, const QByteArray &content, int ageSeconds)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.flush(); // closing must not touch the modification time set below
        file.setFileTime(
            QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return path;
    }

    QString missing(const QString &name) const { return root.path() + QStringLiteral("/missing/") + name; }

    QTemporaryDir root {testing::TestEnvironment::root() + QStringLiteral("/crashlogs-XXXXXX")};
    const QString uid = QString::number(::getuid());
};

TEST_F(CrashLogDiagnosticsTest, ReportNamesTable)
{
    const struct {
        QString name;
        bool report;
    } cases[] = {
        {"Murmelo-2026-03-01-091500.crash", true},
        {"Murmelo.ips", true},
        {"Murmelo_hang.HANG", true},
        {"Murmelo-1.spin", true},
        {"murmelo-1.crash", false},
        {"Murmelo-1.log", false},
        {"Other-1.crash", false},
        {"_usr_bin_murmelo." + uid + ".crash", true},
        {"_opt_Murmelo_bin_murmelo." + uid + ".crash", true},
        {"_usr_bin_murmelo.99999.crash", false},
        {"_usr_bin_other." + uid + ".crash", false},
        {"core.murmelo." + uid + ".3f2a.1234.1700000000000000.zst", true},
        {"core.other." + uid + ".3f2a.1.2.zst", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrashLogDiagnostics::isCrashReportFile(c.name), c.report) << qPrintable(c.name);
}

TEST_F(CrashLogDiagnosticsTest, NothingReadableNamesEveryFolderAndTheSystemHint)
{
    const QStringList containers {missing("ours"), missing("ours2")};
    const QStringList systems {missing("var-crash"), missing("coredump")};
    const auto result = CrashLogDiagnostics::search(containers, systems);
    EXPECT_FALSE(result.hasAttachedReport());
    EXPECT_EQ(result.unreadableURLs, containers + systems);
    EXPECT_FALSE(result.canReadSystemLocation);
    EXPECT_TRUE(result.needsSystemAccessHint());
    EXPECT_EQ(result.systemHintDirectory, systems.first());
    const QString expected = QStringLiteral(
        "Murmelo could not read the system crash report folders directly.\n\n"
        "Expected system crash report location:\n- %1\n\n"
        "Look for `*_murmelo.%5.crash` or `core.murmelo.%5.*` near the unclean-exit timestamp.\n\n"
        "Container crash log directories not readable:\n- %2\n- %3\n\n"
        "Container crash log locations checked:\n- %2\n- %3\n\n"
        "System crash log locations checked:\n- %1\n- %4")
                                 .arg(systems[0], containers[0], containers[1], systems[1], uid);
    EXPECT_EQ(result.summaryText(CrashLogDiagnostics::bundleSummaryBytes), expected);
}

TEST_F(CrashLogDiagnosticsTest, TheNewestReportOfAnyKindIsAttached)
{
    const QString ours = makeFolder("ours");
    const QString system = makeFolder("system");
    writeReport(ours, "Murmelo-old.crash", "old", 300);
    const QString hang = writeReport(system, "Murmelo-new.hang", "new", 10);
    writeReport(ours, "Murmelo-ignored.txt", "x", 0);
    writeReport(ours, ".Murmelo-hidden.crash", "x", 0);
    QDir().mkpath(ours + "/sub");
    writeReport(ours + "/sub", "Murmelo-nested.crash", "x", 0);

    const auto result = CrashLogDiagnostics::search({ours}, {system});
    EXPECT_EQ(result.attachedReportURL, hang);
    EXPECT_TRUE(result.canReadSystemLocation);
    EXPECT_TRUE(result.unreadableURLs.isEmpty());
    EXPECT_FALSE(result.needsSystemAccessHint());
    EXPECT_EQ(result.summaryText(1024), QStringLiteral("new"));
}

TEST_F(CrashLogDiagnosticsTest, AFolderInBothListsIsSearchedTwice)
{
    const QString home = makeFolder("home");
    const QString report = writeReport(home, "Murmelo-1.crash", "r", 5);
    const auto result = CrashLogDiagnostics::search({home, home + "/"}, {home});
    EXPECT_EQ(result.checkedContainerURLs, QStringList {home}) << "repeats within one list are removed";
    EXPECT_EQ(result.checkedSystemURLs, QStringList {home});
    EXPECT_EQ(result.attachedReportURL, report);
    EXPECT_TRUE(result.canReadSystemLocation);
}

TEST_F(CrashLogDiagnosticsTest, ACoreDumpNamesItsFolderInsteadOfBeingAttached)
{
    const QString coredumps = makeFolder("coredump");
    writeReport(
        coredumps, "core.murmelo." + uid + ".abc.42.1700000000.zst", QByteArray("\x28\xb5\x2f\xfd", 4), 1);
    const auto result = CrashLogDiagnostics::search({}, {coredumps});
    EXPECT_FALSE(result.hasAttachedReport());
    EXPECT_EQ(result.unreadableURLs, QStringList {coredumps});
    EXPECT_FALSE(result.canReadSystemLocation);
    EXPECT_TRUE(result.needsSystemAccessHint());
}

TEST_F(CrashLogDiagnosticsTest, SummaryOfAReportKeepsItsLastBytes)
{
    const QString ours = makeFolder("ours");
    writeReport(ours, "Murmelo-1.crash", "0123456789", 1);
    auto result = CrashLogDiagnostics::search({ours}, {});
    EXPECT_EQ(result.summaryText(4), QStringLiteral("6789"));
    EXPECT_EQ(result.summaryText(100), QStringLiteral("0123456789"));

    writeReport(ours, "Murmelo-1.crash", "\xc3\xa9t\xc3\xa9", 1); // "été"
    EXPECT_EQ(result.summaryText(4), QStringLiteral("\uFFFDt\u00e9")) << "a cut inside a character";

    writeReport(ours, "Murmelo-1.crash", "", 1);
    EXPECT_EQ(result.summaryText(100), QString());

    QFile::remove(ours + "/Murmelo-1.crash");
    EXPECT_TRUE(result.summaryText(100)->startsWith(QStringLiteral("Crash report found but unreadable: ")));
}

TEST_F(CrashLogDiagnosticsTest, NoFoldersGiveNoSummary)
{
    const auto result = CrashLogDiagnostics::search({}, {});
    EXPECT_EQ(result, CrashLogDiagnostics::SearchResult {});
    EXPECT_FALSE(result.summaryText(100).has_value());
    const QString ours = makeFolder("ours");
    EXPECT_EQ(CrashLogDiagnostics::search({ours}, {}).summaryText(100),
        QStringLiteral("Container crash log locations checked:\n- ") + ours);
}

} // namespace
} // namespace murmelo
