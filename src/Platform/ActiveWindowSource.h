#pragma once

#include "Platform/DesktopWindow.h"

#include <QList>

#include <tl/expected.hpp>

#include <chrono>
#include <optional>

namespace murmelo {

// The desktop's windows as the window manager publishes them: which one is
// active, which one holds the keyboard focus, and their stacking order. Every
// call is bounded in time, so a stuck display server cannot hang the caller.
// Thread-safe.
class ActiveWindowSource {
public:
    enum class Failure {
        // No display server this layer can read (no X11, or a Wayland session).
        unavailable,
        // The display server did not answer in time.
        timedOut,
    };

    virtual ~ActiveWindowSource() = default;

    virtual bool isAvailable() const = 0;
    // The active window; an empty optional when no window is active.
    virtual tl::expected<std::optional<DesktopWindow>, Failure> activeWindow(
        std::chrono::milliseconds timeout)
        = 0;
    // The top-level window that holds the keyboard focus; absent when the focus
    // cannot be read or lies in no application window.
    virtual std::optional<DesktopWindow> focusedWindow() = 0;
    // The application windows from front to back; empty when they cannot be read.
    virtual QList<DesktopWindow> windowsFrontToBack() = 0;
};

} // namespace murmelo
