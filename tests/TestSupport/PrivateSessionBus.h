#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace murmelo::testing {

// A D-Bus session bus of the test's own: a dbus-daemon that activates no services
// (so nothing of the desktop starts on it) and ends with the object. Tests connect
// to it by address or hand its environment to child processes; the user's own
// session bus is never touched.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    QString failure() const { return m_failure; }
    QString address() const { return m_address; }

    // A new connection to this bus under a name of its own.
    QDBusConnection connect(const QString &name) const;
    // `base` with DBUS_SESSION_BUS_ADDRESS pointing at this bus.
    QProcessEnvironment environment(QProcessEnvironment base) const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    QString m_failure;
    mutable QStringList m_connections;
};

} // namespace murmelo::testing
