#pragma once

#include "Platform/ActiveWindowSource.h"

#include <QMutex>

#include <atomic>

namespace murmelo {

// A desktop whose windows the test sets. Counts the calls, so tests can tell
// which steps a detection ran.
class FakeActiveWindowSource final : public ActiveWindowSource {
public:
    bool isAvailable() const override
    {
        QMutexLocker lock(&m_mutex);
        return available;
    }

    tl::expected<std::optional<DesktopWindow>, Failure> activeWindow(std::chrono::milliseconds) override
    {
        QMutexLocker lock(&m_mutex);
        ++activeWindowCalls;
        if (!available)
            return tl::unexpected(Failure::unavailable);
        if (activeWindowTimesOut)
            return tl::unexpected(Failure::timedOut);
        return active;
    }

    std::optional<DesktopWindow> focusedWindow() override
    {
        QMutexLocker lock(&m_mutex);
        ++focusedWindowCalls;
        return available ? focused : std::nullopt;
    }

    QList<DesktopWindow> windowsFrontToBack() override
    {
        QMutexLocker lock(&m_mutex);
        ++windowListCalls;
        return available ? windows : QList<DesktopWindow>();
    }

    // The active window also holds the focus and is the front window.
    void activate(const DesktopWindow &window)
    {
        QMutexLocker lock(&m_mutex);
        active = window;
        focused = window;
        windows.removeIf([&](const DesktopWindow &w) { return w.windowId == window.windowId; });
        windows.prepend(window);
    }

    mutable QMutex m_mutex;
    bool available = true;
    bool activeWindowTimesOut = false;
    std::optional<DesktopWindow> active;
    std::optional<DesktopWindow> focused;
    QList<DesktopWindow> windows;
    std::atomic<int> activeWindowCalls = 0;
    std::atomic<int> focusedWindowCalls = 0;
    std::atomic<int> windowListCalls = 0;
};

} // namespace murmelo
