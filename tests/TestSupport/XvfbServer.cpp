#include "TestSupport/XvfbServer.h"

#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace murmelo::testing {

XvfbServer::XvfbServer(const QString &screen, const QStringList &extraArguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_failure = QStringLiteral("Xvfb is not installed");
        return;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        m_failure = QStringLiteral("pipe failed");
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Xvfb writes the display number it chose to the descriptor given by -displayfd.
    // -noreset: by default the server resets when its last client disconnects, and a
    // connection opened during the reset fails; tests open and close many.
    const int writeFd = pipeFds[1];
    m_process->setChildProcessModifier([writeFd] { ::dup2(writeFd, 3); });
    m_process->start(program,
        QStringList {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
            QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset")}
            + extraArguments);
    ::close(pipeFds[1]);
    if (!m_process->waitForStarted(5000)) {
        ::close(pipeFds[0]);
        m_failure = QStringLiteral("Xvfb did not start");
        return;
    }
    QByteArray number;
    char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1 && byte != '\n')
        number.append(byte);
    ::close(pipeFds[0]);
    if (number.isEmpty()) {
        m_failure = QStringLiteral("Xvfb reported no display");
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
}

XvfbServer::~XvfbServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // A test may have paused the server to see how its callers cope.
        ::kill(pid_t(m_process->processId()), SIGCONT);
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

} // namespace murmelo::testing
