#pragma once

#include "Platform/SystemSleepMonitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

namespace murmelo {

// Suspend and resume from systemd-logind on the system bus: the manager's
// PrepareForSleep(true/false) signal, and a "delay" sleep inhibitor, which logind
// holds for as long as we keep its file descriptor open.
class LogindSleepMonitor final : public SystemSleepMonitor {
    Q_OBJECT
public:
    explicit LogindSleepMonitor(
        QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~LogindSleepMonitor() override;

    bool isConnected() const { return m_connected; }

    void holdSleepDelay() override;
    void releaseSleepDelay() override;
    bool isHoldingSleepDelay() const override { return m_wanted; }

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
    bool m_wanted = false; // the owner asked for the delay and has not released it
    quint64 m_request = 0; // tells a late Inhibit answer from the current one
    QDBusUnixFileDescriptor m_inhibitor;
};

} // namespace murmelo
