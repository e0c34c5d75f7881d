#pragma once

#include "TestSupport/XvfbServer.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace murmelo::testing {

// A private X display with a window manager (Xvfb and openbox), for tests whose
// windows must be managed, focused and activated as on a desktop. Both end with the
// object.
class XDesktopSession {
public:
    XDesktopSession();
    ~XDesktopSession();

    // Empty when the session runs; otherwise why it does not.
    QString failure() const { return m_failure; }
    bool isRunning() const { return m_failure.isEmpty(); }
    QString display() const { return m_server.display(); }
    qint64 serverProcessId() const { return m_server.processId(); }

private:
    XvfbServer m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_failure;
};

} // namespace murmelo::testing
