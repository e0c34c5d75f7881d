#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace murmelo::testing {

// A desktop portal's Settings interface of the test's own: answers Read for the
// colour scheme (after a delay, when asked to) and sends SettingChanged on demand.
class PortalSettingsStub : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit PortalSettingsStub(QDBusConnection connection);
    ~PortalSettingsStub() override;

    // Takes the portal's name and object on the connection's bus.
    bool publish();

    void setColorScheme(uint value) { m_colorScheme = value; }
    void setReplyDelay(int milliseconds) { m_replyDelayMs = milliseconds; }
    int readCount() const { return m_reads; }

    void emitSettingChanged(const QString &settingNamespace, const QString &key, const QVariant &value);

public Q_SLOTS:
    QDBusVariant Read(const QString &settingNamespace, const QString &key, const QDBusMessage &message);

private:
    QDBusConnection m_connection;
    uint m_colorScheme = 0;
    int m_replyDelayMs = 0;
    int m_reads = 0;
};

} // namespace murmelo::testing
