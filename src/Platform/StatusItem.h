#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QMenu;

namespace murmelo {

// The application's item in the desktop's status area (system tray).
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItem() override = default;

    // False where the desktop has no status area; the application then runs as a
    // windowed application.
    virtual bool isAvailable() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The item does not take ownership of the menu.
    virtual void setMenu(QMenu *menu) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Screen position of the item when the desktop tells it.
    virtual std::optional<QPoint> anchor() const = 0;

Q_SIGNALS:
    void activated();
};

} // namespace murmelo
