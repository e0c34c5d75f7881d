#pragma once

#include <QEasingCurve>

#include <chrono>

namespace murmelo {

// The interface's one shared animation: a cubic Bézier ease with the control points
// (0.25, 0.1) and (0.25, 1.0), lasting 250 ms. Every access yields the same value.
struct StandardAnimation {
    QEasingCurve easingCurve;
    std::chrono::milliseconds duration;

    static StandardAnimation standard();
};

} // namespace murmelo
