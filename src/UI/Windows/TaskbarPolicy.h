#pragma once

class QWidget;

namespace murmelo {

// The application's taskbar presence: "regular" while the main window is up, or
// always when there is no tray (the taskbar is then the only way back to the
// application); "accessory" otherwise, where every other window keeps out of the
// taskbar (_NET_WM_STATE_SKIP_TASKBAR). The main window itself always has an entry.
class TaskbarPolicy {
public:
    TaskbarPolicy() = delete;

    enum class Presence { regular, accessory };

    static Presence presence(bool mainWindowVisible, bool trayAvailable);

    static void setTrayAvailable(bool available);
    static bool trayAvailable();

    // Sets the window's taskbar state for the application's current presence; call
    // before every show (a hidden window loses its states).
    static void apply(QWidget *window);
    // Applies the policy again to every visible top-level window: the main window
    // opened or closed.
    static void reapply();
};

} // namespace murmelo
