#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QRect>

namespace murmelo {

// The X11 calls of the floating overlay windows, in one place. Every function does
// nothing (and answers false) when the application does not run on X11.
class X11OverlayWindow {
public:
    X11OverlayWindow() = delete;

    static bool isAvailable();
    // Limits where the window takes the pointer; outside the rectangles (window
    // coordinates, y down) clicks reach the windows below.
    static void setInputRegion(quintptr window, const QList<QRect> &rects);
    // Limits what is drawn at all: used without a compositing manager, where
    // translucent pixels would show black.
    static void setBoundingRegion(quintptr window, const QList<QRect> &rects);
    static void clearBoundingRegion(quintptr window);
    // ICCCM WM_HINTS input = False: the window manager never gives it the keyboard focus.
    static void setNoInputFocusHint(quintptr window);
    // Whether a compositing manager owns _NET_WM_CM_S<screen>.
    static bool hasCompositingManager();
    // Re-stacks the window above its siblings without focusing it.
    static void raise(quintptr window);
};

// Tells when the window manager switches the current desktop (a PropertyNotify of
// _NET_CURRENT_DESKTOP on the root window).
class X11CurrentDesktopWatcher final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11CurrentDesktopWatcher(QObject *parent = nullptr);
    ~X11CurrentDesktopWatcher() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void currentDesktopChanged();

private:
    quint32 m_atom = 0;
};

} // namespace murmelo
