#include "Platform/linux/PortalColorSchemeSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace murmelo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant holding the value's variant; newer portals may not wrap.
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The portal sends an unsigned 32-bit number; text that looks like one is not it.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

PortalColorSchemeSource::PortalColorSchemeSource(
    QDBusConnection bus, QObject *parent, std::chrono::milliseconds readTimeout)
    : ColorSchemeSource(parent)
    , m_bus(std::move(bus))
    , m_readTimeout(readTimeout)
{
}

void PortalColorSchemeSource::start()
{
    if (m_started)
        return;
    m_started = true;
    if (qApp)
        qApp->installEventFilter(this);

    if (!m_bus.isConnected()) {
        update();
        return;
    }
    // The slot takes the whole message: QtDBus (6.4) refuses a slot with a variant
    // parameter for this signal.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QDBusMessage)));

    QDBusMessage read = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, int(m_readTimeout.count())), this);
    const quint64 generation = m_changeGeneration;
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            if (generation != m_changeGeneration)
                return;
            const QDBusMessage reply = call->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                applyPortalValue(reply.arguments().constFirst());
            else
                update();
        });
}

void PortalColorSchemeSource::onSettingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3 || arguments[0].toString() != appearanceNamespace
        || arguments[1].toString() != colorSchemeKey)
        return;
    ++m_changeGeneration;
    applyPortalValue(arguments[2]);
}

void PortalColorSchemeSource::applyPortalValue(const QVariant &value)
{
    m_portalScheme = schemeOfPortalValue(value);
    update();
}

void PortalColorSchemeSource::update()
{
    const ColorScheme scheme = m_portalScheme ? *m_portalScheme : schemeOfPalette(QGuiApplication::palette());
    if (m_scheme == scheme)
        return;
    m_scheme = scheme;
    Q_EMIT colorSchemeChanged(scheme);
}

bool PortalColorSchemeSource::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_portalScheme && m_scheme)
        update();
    return ColorSchemeSource::eventFilter(watched, event);
}

ColorScheme PortalColorSchemeSource::schemeOfPalette(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

std::optional<ColorScheme> PortalColorSchemeSource::schemeOfPortalValue(const QVariant &value)
{
    const QVariant inner = unwrapped(value);
    if (!isInteger(inner))
        return std::nullopt;
    const qlonglong number = inner.toLongLong();
    if (number == 1)
        return ColorScheme::dark;
    if (number == 2)
        return ColorScheme::light;
    return std::nullopt;
}

} // namespace murmelo
