#include "Platform/linux/LocalSocketSingleInstance.h"

#include "Platform/ProcessInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace murmelo {

namespace {

constexpr int connectTimeoutMs = 500;
// The longest line a second launch may hand over.
constexpr qint64 maxMessageBytes = 2048;
// A lock is written right after it is made: a reader that finds it empty waits this
// long for its contents before calling it unreadable.
constexpr int lockContentsWaitMs = 300;

// What QLockFile writes, one a line: process, program, host name, machine and boot ids.
struct LockContents {
    qint64 processID = 0;
    QString program;
    QString hostName;
    QByteArray machineID;
};

std::optional<LockContents> readLockOnce(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    LockContents contents;
    contents.processID = lines.value(0).toLongLong(&ok);
    if (!ok || contents.processID <= 0)
        return std::nullopt;
    contents.program = QString::fromUtf8(lines.value(1));
    contents.hostName = QString::fromUtf8(lines.value(2));
    contents.machineID = lines.value(3);
    return contents;
}

std::optional<LockContents> readLock(const QString &path)
{
    for (int waited = 0;; waited += 50) {
        if (auto contents = readLockOnce(path))
            return contents;
        if (waited >= lockContentsWaitMs)
            return std::nullopt;
        QThread::msleep(50);
    }
}

bool isThisMachine(const LockContents &lock)
{
    const QByteArray ours = QSysInfo::machineUniqueId();
    if (!lock.machineID.isEmpty() && !ours.isEmpty())
        return lock.machineID == ours;
    return lock.hostName.isEmpty() || lock.hostName == QSysInfo::machineHostName();
}

// Whether the process runs here and runs the program the lock names (a number
// reused by another program does not count). A process of another user whose
// program cannot be read counts as running.
bool runsHere(const LockContents &lock)
{
    if (::kill(pid_t(lock.processID), 0) != 0 && errno == ESRCH)
        return false;
    QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(lock.processID)).symLinkTarget();
    // A program replaced on disk while it runs (an upgrade) is still that program.
    program.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    program = QFileInfo(program).fileName();
    return program.isEmpty() || lock.program.isEmpty() || program == lock.program;
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString folder, QObject *parent)
    : SingleInstance(parent)
    , m_folder(std::move(folder))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::defaultFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::homePath() + QStringLiteral("/.cache");
    return runtime + QStringLiteral("/murmelo");
}

QString LocalSocketSingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/instance.sock");
}

QString LocalSocketSingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/instance.lock");
}

tl::unexpected<SingleInstanceError> LocalSocketSingleInstance::unavailable(const QString &reason) const
{
    return tl::unexpected(
        SingleInstanceError {SingleInstanceError::Kind::lockUnavailable, reason, m_folder, std::nullopt});
}

bool LocalSocketSingleInstance::isAnotherInstanceRunning()
{
    if (m_lock && m_lock->isLocked())
        return false;
    QLockFile probe(lockPath());
    if (!QDir(m_folder).exists())
        return false;
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (probe.getLockInfo(&pid, &host, &application) && pid == ::getpid())
        return false;
    return true;
}

tl::expected<void, SingleInstanceError> LocalSocketSingleInstance::claim()
{
    if (m_lock && m_lock->isLocked())
        return {};
    if (auto prepared = prepareFolder(); !prepared)
        return prepared;
    m_lock = std::make_unique<QLockFile>(lockPath());
    m_lock->setStaleLockTime(0);
    if (auto taken = takeLock(); !taken) {
        m_lock.reset();
        return taken;
    }
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &LocalSocketSingleInstance::acceptConnection);
    m_server->listen(socketPath());
    return {};
}

tl::expected<void, SingleInstanceError> LocalSocketSingleInstance::prepareFolder() const
{
    if (!QDir().mkpath(m_folder))
        return unavailable(QStringLiteral("its folder cannot be made"));
    const QFileInfo folder(m_folder);
    if (!folder.isDir())
        return unavailable(QStringLiteral("\u201c%1\u201d is not a folder").arg(m_folder));
    // Another user's folder (say one left by running Murmelo with sudo) could hand this
    // user's requests to that user's program: it is never used.
    if (folder.ownerId() != ::geteuid()) {
        return unavailable(QStringLiteral("the folder belongs to another user (user id %1), perhaps left by "
                                          "running Murmelo with sudo; remove it and start Murmelo again")
                               .arg(folder.ownerId()));
    }
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {};
}

tl::expected<void, SingleInstanceError> LocalSocketSingleInstance::takeLock()
{
    const QString path = lockPath();
    // The second round follows the removal of a lock left by another machine, or a
    // holder that ended while the first round looked at its lock.
    for (int round = 0; round < 2; ++round) {
        if (m_lock->tryLock(0))
            return {};
        switch (m_lock->error()) {
        case QLockFile::PermissionError:
            return unavailable(QStringLiteral("the folder cannot be written"));
        case QLockFile::UnknownError:
            return unavailable(QStringLiteral("the lock file \u201c%1\u201d cannot be made").arg(path));
        case QLockFile::NoError:
        case QLockFile::LockFailedError:
            break;
        }
        const QFileInfo info(path);
        if (info.isDir())
            return unavailable(
                QStringLiteral("\u201c%1\u201d is a folder, not a lock file; remove it").arg(path));
        if (!info.isFile())
            return unavailable(QStringLiteral("\u201c%1\u201d is not a regular file; remove it").arg(path));
        const auto lock = readLock(path);
        if (!lock)
            return unavailable(QStringLiteral("the lock file \u201c%1\u201d cannot be read").arg(path));
        if (runsHere(*lock)) {
            return tl::unexpected(SingleInstanceError {SingleInstanceError::Kind::heldByAnotherInstance,
                QStringLiteral("Murmelo is already running (process %1)").arg(lock->processID), m_folder,
                lock->processID});
        }
        if (isThisMachine(*lock)) {
            // QLockFile removes the lock of a process that is gone; this one stayed.
            if (round == 0)
                continue;
            return unavailable(
                QStringLiteral("the lock left by process %1, which has ended, cannot be removed")
                    .arg(lock->processID));
        }
        // A lock written under another machine's name whose process does not run here.
        if (!m_lock->removeStaleLockFile()) {
            return unavailable(
                QStringLiteral("the lock left by \u201c%1\u201d cannot be removed").arg(lock->hostName));
        }
    }
    return unavailable(QStringLiteral("the lock keeps being taken by another process"));
}

bool LocalSocketSingleInstance::sendToRunningInstance(const QString &message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(message.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

void LocalSocketSingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(maxMessageBytes + 2);
                // A longer line is no message of ours, and its remainder would read as more.
                if (!line.endsWith('\n')) {
                    socket->abort();
                    return;
                }
                const QString message = QString::fromUtf8(line).trimmed();
                if (!message.isEmpty())
                    Q_EMIT messageReceived(message);
            }
            // Nothing of ours is this long without a line break: stop buffering it.
            if (socket->bytesAvailable() > maxMessageBytes)
                socket->abort();
        });
    }
}

} // namespace murmelo
