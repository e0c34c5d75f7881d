#include "Platform/linux/X11OverlayWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <vector>

namespace murmelo {

namespace {

Display *x11Display()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->display() : nullptr;
}

xcb_connection_t *xcbConnection()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

void combine(quintptr window, int kind, const QList<QRect> &rects)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    std::vector<XRectangle> xrects;
    xrects.reserve(rects.size());
    for (const QRect &r : rects)
        if (r.width() > 0 && r.height() > 0)
            xrects.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()),
                static_cast<unsigned short>(r.width()), static_cast<unsigned short>(r.height())});
    XShapeCombineRectangles(display, static_cast<Window>(window), kind, 0, 0, xrects.data(),
        static_cast<int>(xrects.size()), ShapeSet, Unsorted);
    XFlush(display);
}

} // namespace

bool X11OverlayWindow::isAvailable()
{
    return x11Display() != nullptr;
}

void X11OverlayWindow::setInputRegion(quintptr window, const QList<QRect> &rects)
{
    combine(window, ShapeInput, rects);
}

void X11OverlayWindow::setBoundingRegion(quintptr window, const QList<QRect> &rects)
{
    combine(window, ShapeBounding, rects);
}

void X11OverlayWindow::clearBoundingRegion(quintptr window)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    XShapeCombineMask(display, static_cast<Window>(window), ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(display);
}

void X11OverlayWindow::setNoInputFocusHint(quintptr window)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    XWMHints *hints = XGetWMHints(display, static_cast<Window>(window));
    XWMHints fresh {};
    XWMHints *target = hints ? hints : &fresh;
    target->flags |= InputHint;
    target->input = False;
    XSetWMHints(display, static_cast<Window>(window), target);
    if (hints)
        XFree(hints);
    XFlush(display);
}

bool X11OverlayWindow::hasCompositingManager()
{
    Display *display = x11Display();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, atom) != None;
}

void X11OverlayWindow::raise(quintptr window)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    XRaiseWindow(display, static_cast<Window>(window));
    XFlush(display);
}

X11CurrentDesktopWatcher::X11CurrentDesktopWatcher(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return;
    const char name[] = "_NET_CURRENT_DESKTOP";
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    if (!reply)
        return;
    m_atom = reply->atom;
    free(reply);
    // Adds property changes to the root window's event mask of this client, keeping
    // whatever Qt selected there itself.
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen) {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen->root), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        free(attributes);
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11CurrentDesktopWatcher::~X11CurrentDesktopWatcher()
{
    if (m_atom && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11CurrentDesktopWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_atom)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    if (reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == m_atom)
        Q_EMIT currentDesktopChanged();
    return false;
}

} // namespace murmelo
