#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// One top-level application window as the window manager describes it.
struct DesktopWindow {
    quint32 windowId = 0;
    // _NET_WM_PID; absent when the client does not announce it.
    std::optional<qint32> processIdentifier;
    // The two parts of WM_CLASS: instance ("Navigator") and class ("firefox").
    QString wmClassInstance;
    QString wmClassName;
    // The application id the toolkit announces (_GTK_APPLICATION_ID or
    // _KDE_NET_WM_DESKTOP_FILE), which names the desktop entry.
    std::optional<QString> applicationId;
    // _NET_WM_NAME, else WM_NAME, exactly as set.
    std::optional<QString> title;
    // An ordinary application window or dialog (not a menu, dock, panel or tooltip).
    bool isNormalLayer = true;
    // Not minimised and on the current virtual desktop.
    bool isOnScreen = true;

    bool operator==(const DesktopWindow &) const = default;
};

} // namespace murmelo
