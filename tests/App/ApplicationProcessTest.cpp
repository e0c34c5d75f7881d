// The real program, started as users start it.
#include "TestSupport/TestEnvironment.h"
#include "TestSupport/XvfbServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using murmelo::testing::TestEnvironment;
using murmelo::testing::XvfbServer;

namespace {

bool waitForFile(const QString &path, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitForFileContaining(const QString &path, const QByteArray &text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!readFile(path).contains(text)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class ApplicationProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment = TestEnvironment::childEnvironment(folder.path());
        socketPath
            = environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/murmelo/instance.sock");
        markerPath = environment.value(QStringLiteral("XDG_DATA_HOME"))
            + QStringLiteral("/Murmelo/Diagnostics/crash_marker.json");
    }

    QProcessEnvironment displayEnvironment(const XvfbServer &xvfb) const
    {
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    QProcess *start(const QProcessEnvironment &env)
    {
        auto *process = new QProcess;
        processes.emplace_back(process);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(TestEnvironment::programPath(QStringLiteral("murmelo")), {});
        return process;
    }

    QTemporaryDir folder;
    QProcessEnvironment environment;
    QString socketPath;
    QString markerPath;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ApplicationProcessTest, StartsUnderXvfbAndEndsCleanlyOnSigterm)
{
    XvfbServer xvfb;
    if (!xvfb.isRunning())
        GTEST_SKIP() << xvfb.failure().toStdString();
    QProcess *app = start(displayEnvironment(xvfb));
    ASSERT_TRUE(app->waitForStarted(5000));
    ASSERT_TRUE(waitForFile(socketPath, 10000)) << app->readAll().toStdString();
    QThread::msleep(200);
    ASSERT_EQ(app->state(), QProcess::Running) << app->readAll().toStdString();

    app->terminate();
    ASSERT_TRUE(app->waitForFinished(10000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0) << app->readAll().toStdString();
}

TEST_F(ApplicationProcessTest, WithoutADisplaySaysSoAndEnds)
{
    QProcessEnvironment env = environment;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess *app = start(env);
    ASSERT_TRUE(app->waitForFinished(10000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 1);
    EXPECT_TRUE(app->readAll().contains("needs a graphical desktop session"));
    EXPECT_FALSE(QFileInfo::exists(markerPath)) << "a run that stops for its display is not a launch";
}

// A second launch hands over and ends; the instance still running keeps its markers,
// so a later crash of it is still told apart from a failed start.
TEST_F(ApplicationProcessTest, SecondLaunchLeavesTheRunningInstancesCrashMarkerAlone)
{
    XvfbServer xvfb;
    if (!xvfb.isRunning())
        GTEST_SKIP() << xvfb.failure().toStdString();
    const QProcessEnvironment env = displayEnvironment(xvfb);
    QProcess *first = start(env);
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(waitForFile(socketPath, 10000)) << first->readAll().toStdString();
    ASSERT_TRUE(waitForFileContaining(markerPath, "\"Murmelo_Launch_Completed\":true", 10000))
        << readFile(markerPath).toStdString();
    const QByteArray before = readFile(markerPath);
    ASSERT_TRUE(before.contains("\"Murmelo_LastRun_Unclean\":true"));

    QProcess *second = start(env);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
    EXPECT_EQ(readFile(markerPath), before);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(readFile(markerPath).contains("\"Murmelo_LastRun_Unclean\":false"));
}

TEST_F(ApplicationProcessTest, SecondLaunchHandsOverAndEnds)
{
    QProcess *first = start(environment);
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(waitForFile(socketPath, 10000)) << first->readAll().toStdString();

    QProcess *second = start(environment);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
}

} // namespace
