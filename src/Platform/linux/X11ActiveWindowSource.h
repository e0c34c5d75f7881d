#pragma once

#include "Platform/ActiveWindowSource.h"

#include <QMutex>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace murmelo {

// Reads the active window, the keyboard focus and the stacking order from the
// X server through the window manager's EWMH properties, over a connection of its
// own. Every request waits a bounded time for its answer.
class X11ActiveWindowSource final : public ActiveWindowSource {
public:
    // Connects to `display`; without one, the source stays unavailable.
    explicit X11ActiveWindowSource(std::optional<QString> display);
    ~X11ActiveWindowSource() override;

    // The source for this session: the X display of DISPLAY, unavailable on a
    // Wayland session (where X11 sees only the X11 clients, so its active window
    // would name the wrong application) or without any display.
    static std::shared_ptr<ActiveWindowSource> createForSession(const QProcessEnvironment &environment);

    bool isAvailable() const override;
    tl::expected<std::optional<DesktopWindow>, Failure> activeWindow(
        std::chrono::milliseconds timeout) override;
    std::optional<DesktopWindow> focusedWindow() override;
    QList<DesktopWindow> windowsFrontToBack() override;

    // How long focusedWindow() and windowsFrontToBack() may wait in all.
    static constexpr std::chrono::milliseconds queryBudget {250};

private:
    class Connection;

    bool ensureConnected();

    const std::optional<QString> m_display;
    mutable QMutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    std::chrono::steady_clock::time_point m_lastConnectAttempt;
};

} // namespace murmelo
