#include "Platform/linux/TrayStatusItem.h"

namespace murmelo {

TrayStatusItem::TrayStatusItem(QObject *parent) : StatusItem(parent)
{
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT activated();
    });
}

bool TrayStatusItem::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::setIcon(const QIcon &icon)
{
    m_icon.setIcon(icon);
}

void TrayStatusItem::setToolTip(const QString &text)
{
    m_icon.setToolTip(text);
}

void TrayStatusItem::setMenu(QMenu *menu)
{
    m_icon.setContextMenu(menu);
}

void TrayStatusItem::show()
{
    m_icon.show();
}

void TrayStatusItem::hide()
{
    m_icon.hide();
}

bool TrayStatusItem::isVisible() const
{
    return m_icon.isVisible();
}

std::optional<QPoint> TrayStatusItem::anchor() const
{
    const QRect geometry = m_icon.geometry();
    if (geometry.isEmpty())
        return std::nullopt;
    return geometry.center();
}

} // namespace murmelo
