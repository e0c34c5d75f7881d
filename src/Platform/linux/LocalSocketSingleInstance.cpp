#include "Platform/linux/LocalSocketSingleInstance.h"

#include "Platform/ProcessInfo.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace murmelo {

namespace {
constexpr int connectTimeoutMs = 500;
}

LocalSocketSingleInstance::LocalSocketSingleInstance(QString folder, QObject *parent)
    : SingleInstance(parent), m_folder(std::move(folder))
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

bool LocalSocketSingleInstance::isAnotherInstanceRunning()
{
    if (m_lock && m_lock->isLocked())
        return false;
    QLockFile probe(m_folder + QStringLiteral("/instance.lock"));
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

bool LocalSocketSingleInstance::claim()
{
    if (m_lock && m_lock->isLocked())
        return true;
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/instance.lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &LocalSocketSingleInstance::acceptConnection);
    m_server->listen(socketPath());
    return true;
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
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (!line.isEmpty())
                    Q_EMIT messageReceived(line);
            }
        });
    }
}

} // namespace murmelo
