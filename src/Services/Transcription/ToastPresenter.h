#pragma once

#include <QString>

namespace murmelo {

// Shows a short notice to the user; the toast layer implements it.
class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual void enqueue(const QString &title, const QString &subtitle, double durationSeconds) = 0;
};

} // namespace murmelo
