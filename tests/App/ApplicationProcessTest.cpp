// The real program, started as users start it.
#include "App/MurmeloApp.h"
#include "TestSupport/TestEnvironment.h"
#include "TestSupport/XvfbServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using murmelo::MurmeloApp;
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

    QProcess *start(const QProcessEnvironment &env, const QStringList &prefix = {})
    {
        auto *process = new QProcess;
        processes.emplace_back(process);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        const QString program = TestEnvironment::programPath(QStringLiteral("murmelo"));
        if (prefix.isEmpty())
            process->start(program, {});
        else
            process->start(prefix.first(), prefix.mid(1) + QStringList {program});
        return process;
    }

    QString instanceFolder() const
    {
        return environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/murmelo");
    }
    QString errorLog() const
    {
        return environment.value(QStringLiteral("XDG_DATA_HOME"))
            + QStringLiteral("/Murmelo/Diagnostics/errors.jsonl");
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

// A launch that cannot take the lock says why, reports it and fails; it never
// passes for a second launch that found Murmelo running.
struct Refusal {
    const char *name;
    std::function<void(const QString &instanceFolder)> arrange;
    int exitStatus;
    const char *says;
    const char *code;
};

TEST_F(ApplicationProcessTest, LaunchThatCannotTakeTheLockSaysWhyReportsItAndFails)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QString selfProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const std::vector<Refusal> cases {
        {"lock path is a folder",
            [](const QString &instance) {
                ASSERT_TRUE(QDir().mkpath(instance + QStringLiteral("/instance.lock")));
            },
            MurmeloApp::lockUnavailableExitStatus, "is a folder, not a lock file",
            "single_instance_lock_unavailable"},
        {"lock path is a dangling link",
            [](const QString &instance) {
                ASSERT_TRUE(QDir().mkpath(instance));
                ASSERT_TRUE(QFile::link(
                    instance + QStringLiteral("/gone"), instance + QStringLiteral("/instance.lock")));
            },
            MurmeloApp::lockUnavailableExitStatus, "is not a regular file",
            "single_instance_lock_unavailable"},
        {"holder runs but never answers",
            [self, selfProgram](const QString &instance) {
                ASSERT_TRUE(QDir().mkpath(instance));
                QFile lock(instance + QStringLiteral("/instance.lock"));
                ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
                lock.write(QByteArray::number(self) + '\n' + selfProgram.toUtf8() + '\n'
                    + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                    + QSysInfo::bootUniqueId() + '\n');
            },
            MurmeloApp::instanceNotAnsweringExitStatus, "but did not answer",
            "single_instance_not_answering"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(instanceFolder()).removeRecursively();
        QFile::remove(errorLog());
        c.arrange(instanceFolder());
        QProcess *app = start(environment);
        ASSERT_TRUE(app->waitForFinished(10000));
        const QByteArray output = app->readAll();
        EXPECT_EQ(app->exitCode(), c.exitStatus) << output.toStdString();
        EXPECT_TRUE(output.contains(c.says)) << output.toStdString();
        EXPECT_FALSE(output.contains("already running;")) << output.toStdString();
        EXPECT_TRUE(readFile(errorLog()).contains(c.code)) << readFile(errorLog()).toStdString();
        EXPECT_FALSE(QFileInfo::exists(markerPath)) << "a refused launch is not a launch";
    }
}

// A lock written under another machine's name (a renamed host, a shared home folder)
// whose process does not run here is left over, not a running instance.
TEST_F(ApplicationProcessTest, LockOfAnotherMachineWhoseProcessIsNotHereIsTakenOver)
{
    const struct {
        const char *name;
        qint64 processID;
    } cases[] = {{"no such process", 4'000'000},
        {"the number runs another program", QCoreApplication::applicationPid()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(instanceFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(instanceFolder()));
        {
            QFile lock(instanceFolder() + QStringLiteral("/instance.lock"));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(c.processID)
                + "\nmurmelo\nsome-other-host\n"
                  "0123456789abcdef0123456789abcdef\n01234567-89ab-cdef-0123-456789abcdef\n");
        }
        QProcess *app = start(environment);
        ASSERT_TRUE(app->waitForStarted(5000));
        ASSERT_TRUE(waitForFile(socketPath, 10000)) << app->readAll().toStdString();
        QThread::msleep(100);
        ASSERT_EQ(app->state(), QProcess::Running) << app->readAll().toStdString();
        EXPECT_TRUE(readFile(instanceFolder() + QStringLiteral("/instance.lock"))
                        .startsWith(QByteArray::number(app->processId()) + '\n'));
        app->terminate();
        ASSERT_TRUE(app->waitForFinished(10000));
        EXPECT_EQ(app->exitCode(), 0);
    }
}

// Left owned by root after `sudo -E murmelo`: the user's launch is refused with the
// reason. Runs the program as another user, as root may use any folder.
TEST_F(ApplicationProcessTest, InstanceFolderOfAnotherUserIsRefusedWithTheReason)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    constexpr uid_t nobody = 65534;
    // Every folder of the child becomes the other user's; the instance folder stays root's.
    const auto giveAway = [](const QString &path) {
        return ::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0;
    };
    ASSERT_TRUE(giveAway(folder.path()));
    QDirIterator all(
        folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext())
        ASSERT_TRUE(giveAway(all.next()));
    ASSERT_TRUE(QDir().mkpath(instanceFolder()));
    ASSERT_EQ(::chmod(QFile::encodeName(instanceFolder()).constData(), 0700), 0);

    QProcess *app = start(environment,
        {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups")});
    ASSERT_TRUE(app->waitForFinished(10000));
    const QByteArray output = app->readAll();
    EXPECT_EQ(app->exitCode(), MurmeloApp::lockUnavailableExitStatus) << output.toStdString();
    EXPECT_TRUE(output.contains("belongs to another user")) << output.toStdString();
    EXPECT_TRUE(output.contains(QFile::encodeName(instanceFolder()))) << output.toStdString();
    EXPECT_TRUE(readFile(errorLog()).contains("single_instance_lock_unavailable"));
    EXPECT_FALSE(QFileInfo::exists(instanceFolder() + QStringLiteral("/instance.lock")));
}

// A folder of the user's own that cannot be written (a read-only file system): the
// lock cannot be taken, which is not "already running". The child mounts a read-only
// file system there in its own mount namespace, so nothing outlives it.
TEST_F(ApplicationProcessTest, InstanceFolderThatCannotBeWrittenIsRefusedWithTheReason)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (::geteuid() != 0 || unshare.isEmpty())
        GTEST_SKIP() << "needs root and unshare to mount a read-only folder for the child";
    QProcess probe;
    probe.start(unshare, {QStringLiteral("-m"), QStringLiteral("true")});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace here";
    ASSERT_TRUE(QDir().mkpath(instanceFolder()));

    QProcess *app = start(environment,
        {unshare, QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount -t tmpfs -o ro,mode=0700 tmpfs \"$0\" && exec \"$1\""), instanceFolder()});
    ASSERT_TRUE(app->waitForFinished(10000));
    const QByteArray output = app->readAll();
    EXPECT_EQ(app->exitCode(), MurmeloApp::lockUnavailableExitStatus) << output.toStdString();
    EXPECT_TRUE(output.contains("the folder cannot be written")) << output.toStdString();
    EXPECT_TRUE(readFile(errorLog()).contains("single_instance_lock_unavailable"));
}

// With a display the refusal is also shown in a message box.
TEST_F(ApplicationProcessTest, RefusalIsShownInAMessageBoxWhenThereIsADisplay)
{
    XvfbServer xvfb;
    if (!xvfb.isRunning())
        GTEST_SKIP() << xvfb.failure().toStdString();
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xwininfo.isEmpty())
        GTEST_SKIP() << "xwininfo is not installed";
    ASSERT_TRUE(QDir().mkpath(instanceFolder() + QStringLiteral("/instance.lock")));
    QProcess *app = start(displayEnvironment(xvfb));
    ASSERT_TRUE(app->waitForStarted(5000));

    QElapsedTimer timer;
    timer.start();
    QByteArray windows;
    while (!windows.contains("\"Murmelo\"") && timer.elapsed() < 10000 && app->state() == QProcess::Running) {
        QProcess list;
        list.start(xwininfo,
            {QStringLiteral("-display"), xvfb.display(), QStringLiteral("-root"), QStringLiteral("-tree")});
        list.waitForFinished(5000);
        windows = list.readAllStandardOutput();
        QThread::msleep(50);
    }
    EXPECT_TRUE(windows.contains("\"Murmelo\"")) << windows.toStdString();
    EXPECT_EQ(app->state(), QProcess::Running) << "the box waits for the user";
    app->waitForReadyRead(1000);
    EXPECT_TRUE(app->readAll().contains("is a folder, not a lock file"));
    app->kill();
    app->waitForFinished(5000);
}

} // namespace
