#include "TestSupport/PortalSettingsStub.h"

#include <QTimer>

namespace murmelo::testing {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

PortalSettingsStub::PortalSettingsStub(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

PortalSettingsStub::~PortalSettingsStub()
{
    m_connection.unregisterObject(portalPath);
    m_connection.unregisterService(portalService);
}

bool PortalSettingsStub::publish()
{
    return m_connection.registerObject(portalPath, this, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(portalService);
}

void PortalSettingsStub::emitSettingChanged(
    const QString &settingNamespace, const QString &key, const QVariant &value)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        portalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
    m_connection.send(signal);
}

QDBusVariant PortalSettingsStub::Read(
    const QString &settingNamespace, const QString &key, const QDBusMessage &message)
{
    ++m_reads;
    if (settingNamespace != QLatin1String("org.freedesktop.appearance")
        || key != QLatin1String("color-scheme")) {
        message.setDelayedReply(true);
        m_connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
            QStringLiteral("Requested setting not found")));
        return {};
    }
    // Like the portal, Read answers a variant that holds the value's variant.
    const QVariant answer
        = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(m_colorScheme))));
    if (m_replyDelayMs <= 0)
        return QDBusVariant(answer.value<QDBusVariant>().variant());
    message.setDelayedReply(true);
    const QDBusMessage reply = message.createReply(answer);
    QDBusConnection connection = m_connection;
    QTimer::singleShot(m_replyDelayMs, this, [connection, reply]() mutable { connection.send(reply); });
    return {};
}

} // namespace murmelo::testing
