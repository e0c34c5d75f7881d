#include "UI/Windows/E2EStatusWindow.h"

#include "Platform/fakes/FakeSystemLog.h"
#include "Support/LogSink.h"
#include "Support/Logger.h"
#include "TestSupport/ChildTest.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {
namespace {

class NoAppLog final : public LogSink {
public:
    void append(const QString &, const QString &, const QString &, const QDateTime &) override { }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class E2EStatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        Logger::setRoutingForTesting({&appLog, &systemLog, nullptr});
    }
    void TearDown() override
    {
        Logger::setRoutingForTesting({});
        qunsetenv(E2EStatusWindow::statusFileVariable);
        qunsetenv(E2EStatusWindow::statusHistoryFileVariable);
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    QStringList failures() const
    {
        return systemLog.lines().filter(QStringLiteral("Failed to write E2E status file: "));
    }

    QTemporaryDir folder;
    NoAppLog appLog;
    FakeSystemLog systemLog;
};

TEST_F(E2EStatusWindowTest, StatusFileHoldsTheLatestStatusAndHistoryEveryStatusInOrder)
{
    qputenv(E2EStatusWindow::statusFileVariable, ("  " + path(QStringLiteral("status")) + "\n").toUtf8());
    qputenv(E2EStatusWindow::statusHistoryFileVariable, path(QStringLiteral("history")).toUtf8());
    E2EStatusWindow window;
    window.setStatus(QStringLiteral("step_one"));
    window.setStatus(QStringLiteral("two\nlines"));
    window.setStatus(QStringLiteral("<b>done</b>"));
    EXPECT_EQ(contents(path(QStringLiteral("status"))), "<b>done</b>\n");
    EXPECT_EQ(contents(path(QStringLiteral("history"))), "step_one\ntwo\nlines\n<b>done</b>\n");
    EXPECT_EQ(window.statusField()->text(), QStringLiteral("<b>done</b>"));
    EXPECT_EQ(window.statusField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.statusField()->accessibleName(), QStringLiteral("e2e_status"));
    EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
}

// Without a status file nothing is written, whatever the history variable says.
TEST_F(E2EStatusWindowTest, WithoutAStatusFileNeitherFileIsWritten)
{
    for (const char *value : {"", " \n\t"}) {
        SCOPED_TRACE(value);
        qputenv(E2EStatusWindow::statusFileVariable, value);
        qputenv(E2EStatusWindow::statusHistoryFileVariable, path(QStringLiteral("history")).toUtf8());
        E2EStatusWindow window;
        window.setStatus(QStringLiteral("started"));
        EXPECT_EQ(window.statusField()->text(), QStringLiteral("started"));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("history"))));
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
}

TEST_F(E2EStatusWindowTest, StatusFileInAMissingFolderIsOneWarningAndNoHistoryLine)
{
    qputenv(E2EStatusWindow::statusFileVariable, path(QStringLiteral("missing/status")).toUtf8());
    qputenv(E2EStatusWindow::statusHistoryFileVariable, path(QStringLiteral("history")).toUtf8());
    E2EStatusWindow window;
    window.setStatus(QStringLiteral("started"));
    EXPECT_EQ(failures().size(), 1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("history"))));
    EXPECT_EQ(window.statusField()->text(), QStringLiteral("started"));
}

TEST_F(E2EStatusWindowTest, WindowIsBuiltOnceOffEveryScreenAndTakesNoInput)
{
    E2EStatusWindow window;
    window.setStatus(QStringLiteral("ready"));
    window.showIfNeeded();
    QWidget *built = window.window();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->windowTitle(), QStringLiteral("E2E Status"));
    EXPECT_EQ(built->geometry(), QRect(-1000, -1000, 1, 1));
    EXPECT_TRUE(built->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(built->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window.statusField()->window(), built);
    EXPECT_EQ(window.statusField()->text(), QStringLiteral("idle"));
    EXPECT_EQ(window.statusField()->accessibleDescription(), QStringLiteral("ready"));
    window.showIfNeeded();
    EXPECT_EQ(window.window(), built);
}

constexpr char childFolderVariable[] = "MURMELO_E2E_STATUS_CHILD_FOLDER";

// Runs as another user, since root may open any file: a history it cannot append to
// is left as it was, and the failure is logged.
TEST(E2EStatusWindowChild, HistoryThatCannotBeAppendedToIsKept)
{
    const QString work = qEnvironmentVariable(childFolderVariable);
    if (work.isEmpty())
        GTEST_SKIP() << "runs only as a child of AHistoryThatCannotBeOpenedIsLeftAsItIs";
    ASSERT_EQ(::setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(::setresuid(65534, 65534, 65534), 0);
    NoAppLog appLog;
    FakeSystemLog systemLog;
    Logger::setRoutingForTesting({&appLog, &systemLog, nullptr});
    qputenv(E2EStatusWindow::statusFileVariable, (work + QStringLiteral("/status")).toUtf8());
    qputenv(E2EStatusWindow::statusHistoryFileVariable, (work + QStringLiteral("/history")).toUtf8());
    E2EStatusWindow window;
    window.setStatus(QStringLiteral("third"));
    Logger::setRoutingForTesting({});
    EXPECT_EQ(contents(work + QStringLiteral("/status")), "third\n");
    EXPECT_EQ(contents(work + QStringLiteral("/history")), "first\nsecond\n");
    const QStringList lines = systemLog.lines().filter(QStringLiteral("Failed to write E2E status file: "));
    ASSERT_EQ(lines.size(), 1) << systemLog.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("opened for appending")))
        << lines.first().toStdString();
}

TEST(E2EStatusWindowHistoryTest, AHistoryThatCannotBeOpenedIsLeftAsItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    {
        QFile history(work + QStringLiteral("/history"));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write("first\nsecond\n");
    }
    // The folder is the other user's, the history stays root's and read-only to others.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(work).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work + QStringLiteral("/history")).constData(), 0644), 0);
    const testing::ChildTestResult child
        = testing::runChildTest(QStringLiteral("E2EStatusWindowChild.HistoryThatCannotBeAppendedToIsKept"),
            dir.filePath(QStringLiteral("child")), {{QLatin1String(childFolderVariable), work}});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
    EXPECT_EQ(contents(work + QStringLiteral("/history")), "first\nsecond\n");
}

} // namespace
} // namespace murmelo
