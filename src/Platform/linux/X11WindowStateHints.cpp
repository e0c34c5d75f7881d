#include "Platform/linux/X11WindowStateHints.h"

#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace murmelo {

namespace {

WindowStateHints *installed = nullptr;

xcb_connection_t *xcbConnection()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

const char *atomName(WindowStateHint hint)
{
    switch (hint) {
    case WindowStateHint::skipTaskbar:
        return "_NET_WM_STATE_SKIP_TASKBAR";
    case WindowStateHint::sticky:
        return "_NET_WM_STATE_STICKY";
    }
    return "";
}

QList<xcb_atom_t> readStates(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    QList<xcb_atom_t> atoms;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (!reply)
        return atoms;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    std::free(reply);
    return atoms;
}

// The window manager reparents and so knows whether the window is mapped better than
// Qt's visibility does; ask the server.
bool isMapped(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!reply)
        return false;
    const bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

} // namespace

WindowStateHints &WindowStateHints::current()
{
    static X11WindowStateHints x11;
    return installed ? *installed : x11;
}

void WindowStateHints::setCurrent(WindowStateHints *hints)
{
    installed = hints;
}

void X11WindowStateHints::set(QWindow *window, WindowStateHint hint, bool on)
{
    xcb_connection_t *c = xcbConnection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t value = internAtom(c, atomName(hint));
    if (state == XCB_ATOM_NONE || value == XCB_ATOM_NONE)
        return;
    if (isMapped(c, id)) {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.data.data32[1] = value;
        event.data.data32[3] = 1; // source: a normal application
        xcb_send_event(c, 0, screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
    } else {
        QList<xcb_atom_t> atoms = readStates(c, id, state);
        atoms.removeAll(value);
        if (on)
            atoms.append(value);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
            atoms.constData());
    }
    xcb_flush(c);
}

bool X11WindowStateHints::isSet(QWindow *window, WindowStateHint hint)
{
    xcb_connection_t *c = xcbConnection();
    if (!c || !window)
        return false;
    return readStates(c, xcb_window_t(window->winId()), internAtom(c, "_NET_WM_STATE"))
        .contains(internAtom(c, atomName(hint)));
}

} // namespace murmelo
