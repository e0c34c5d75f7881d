#include "TestSupport/XDesktopSession.h"

#include <QStandardPaths>

namespace murmelo::testing {

XDesktopSession::XDesktopSession()
{
    if (!m_server.isRunning()) {
        m_failure = m_server.failure();
        return;
    }
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_failure = QStringLiteral("openbox is not installed (scripts/packages.txt lists it)");
        return;
    }
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_server.display());
    m_windowManager->setProcessEnvironment(environment);
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(5000))
        m_failure = QStringLiteral("openbox did not start");
}

XDesktopSession::~XDesktopSession()
{
    if (!m_windowManager || m_windowManager->state() == QProcess::NotRunning)
        return;
    m_windowManager->terminate();
    if (!m_windowManager->waitForFinished(3000))
        m_windowManager->kill();
    m_windowManager->waitForFinished(1000);
}

} // namespace murmelo::testing
