#pragma once

#include "Platform/StatusItem.h"

#include <QSystemTrayIcon>

namespace murmelo {

class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject *parent = nullptr);

    bool isAvailable() const override;
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setMenu(QMenu *menu) override;
    void show() override;
    void hide() override;
    bool isVisible() const override;
    std::optional<QPoint> anchor() const override;

private:
    QSystemTrayIcon m_icon;
};

} // namespace murmelo
