#pragma once

class QWindow;

namespace murmelo {

// The window-manager states a window asks for beyond what Qt's window flags say: no
// taskbar entry (the accessory presence of the application) and presence on every
// desktop (windows that follow the user).
enum class WindowStateHint { skipTaskbar, sticky };

// Seam over the desktop's window-manager protocol. Applies to a window whether or not
// it is shown yet; a window the manager withdrew (hidden) loses its states, so they
// are set again before every show.
class WindowStateHints {
public:
    virtual ~WindowStateHints() = default;

    virtual void set(QWindow *window, WindowStateHint hint, bool on) = 0;
    virtual bool isSet(QWindow *window, WindowStateHint hint) = 0;

    // The process-wide helper: the X11 one unless a test installed another.
    static WindowStateHints &current();
    // Installs a replacement (not owned); null restores the X11 helper.
    static void setCurrent(WindowStateHints *hints);
};

} // namespace murmelo
