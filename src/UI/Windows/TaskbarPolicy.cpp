#include "UI/Windows/TaskbarPolicy.h"

#include "Platform/WindowStateHints.h"
#include "UI/Windows/WindowID.h"

#include <QApplication>
#include <QWidget>

namespace murmelo {

namespace {

bool hasTray = true;

bool mainWindowVisible()
{
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == WindowID::main && widget->isVisible())
            return true;
    }
    return false;
}

} // namespace

TaskbarPolicy::Presence TaskbarPolicy::presence(bool mainVisible, bool trayAvailable)
{
    return mainVisible || !trayAvailable ? Presence::regular : Presence::accessory;
}

void TaskbarPolicy::setTrayAvailable(bool available)
{
    hasTray = available;
}

bool TaskbarPolicy::trayAvailable()
{
    return hasTray;
}

void TaskbarPolicy::apply(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    window->winId();
    const bool skip = window->objectName() != WindowID::main
        && presence(mainWindowVisible(), hasTray) == Presence::accessory;
    WindowStateHints::current().set(window->windowHandle(), WindowStateHint::skipTaskbar, skip);
}

void TaskbarPolicy::reapply()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !widget->objectName().isEmpty())
            apply(widget);
    }
}

} // namespace murmelo
