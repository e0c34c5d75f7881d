#pragma once

#include <QString>

namespace murmelo {

// Where the clipboard manager's short notices go (the shared clipboard toast queue).
class ClipboardToastPresenter {
public:
    virtual ~ClipboardToastPresenter() = default;
    // GUI thread; returns at once.
    virtual void enqueue(const QString &title, const QString &subtitle, double durationSeconds) = 0;
};

} // namespace murmelo
