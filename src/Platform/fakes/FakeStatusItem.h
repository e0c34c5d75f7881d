#pragma once

#include "Platform/StatusItem.h"

#include <QMenu>
#include <QPointer>

namespace murmelo {

class FakeStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit FakeStatusItem(bool available = true, QObject *parent = nullptr)
        : StatusItem(parent), available(available) {}

    bool isAvailable() const override { return available; }
    void setIcon(const QIcon &newIcon) override { icon = newIcon; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(QMenu *newMenu) override { menu = newMenu; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }
    std::optional<QPoint> anchor() const override { return position; }

    void click() { Q_EMIT activated(); }

    bool available = true;
    bool visible = false;
    QIcon icon;
    QString toolTip;
    QPointer<QMenu> menu;
    std::optional<QPoint> position;
};

} // namespace murmelo
