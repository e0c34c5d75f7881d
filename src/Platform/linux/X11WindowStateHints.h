#pragma once

#include "Platform/WindowStateHints.h"

namespace murmelo {

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_STICKY (EWMH): written into the
// window's _NET_WM_STATE property while it is unmapped (Qt merges its own states into
// it when it maps the window), asked of the window manager by a client message while
// it is mapped. Does nothing when the application does not run on X11.
class X11WindowStateHints final : public WindowStateHints {
public:
    void set(QWindow *window, WindowStateHint hint, bool on) override;
    bool isSet(QWindow *window, WindowStateHint hint) override;
};

} // namespace murmelo
