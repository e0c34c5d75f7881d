#include "Platform/linux/LogindSleepMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace murmelo {

namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection bus, QObject *parent)
    : SystemSleepMonitor(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    m_connected = m_bus.connect(logindService, logindPath, managerInterface,
        QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

LogindSleepMonitor::~LogindSleepMonitor() = default;

void LogindSleepMonitor::onPrepareForSleep(bool sleeping)
{
    if (sleeping)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

void LogindSleepMonitor::holdSleepDelay()
{
    if (m_wanted || !m_bus.isConnected())
        return;
    m_wanted = true;
    const quint64 request = ++m_request;
    QDBusMessage call = QDBusMessage::createMethodCall(
        logindService, logindPath, managerInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Murmelo")
         << QStringLiteral("Finishing the recording before the system sleeps") << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            Q_EMIT sleepDelayRefused(reply.error().message());
            return;
        }
        // A release, or a newer hold, came first: closing the descriptor lets the system go.
        if (request != m_request || !m_wanted)
            return;
        m_inhibitor = reply.value();
    });
}

void LogindSleepMonitor::releaseSleepDelay()
{
    m_wanted = false;
    ++m_request;
    m_inhibitor = QDBusUnixFileDescriptor(); // closing our copy ends the delay
}

} // namespace murmelo
