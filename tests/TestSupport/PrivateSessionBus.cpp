#include "TestSupport/PrivateSessionBus.h"

#include "TestSupport/TestEnvironment.h"

#include <QFile>
#include <QStandardPaths>

namespace murmelo::testing {

namespace {

QByteArray configuration(const QString &socketFolder)
{
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=")
        + socketFolder.toUtf8()
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
    : m_folder(TestEnvironment::root() + QStringLiteral("/bus-XXXXXX"))
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    const QString configPath = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(m_folder.path())) < 0) {
        m_failure = QStringLiteral("cannot write the bus configuration");
        return;
    }
    config.close();

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The daemon's own complaints (it cannot raise its file limit) are not the test's.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(program,
        {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1")});
    if (!m_process->waitForStarted(5000)) {
        m_failure = QStringLiteral("dbus-daemon did not start");
        return;
    }
    QByteArray line;
    while (!line.contains('\n') && m_process->waitForReadyRead(5000))
        line += m_process->readAllStandardOutput();
    m_address = QString::fromUtf8(line.trimmed());
    if (m_address.isEmpty())
        m_failure = QStringLiteral("dbus-daemon reported no address");
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name) const
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

QProcessEnvironment PrivateSessionBus::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return base;
}

} // namespace murmelo::testing
