#include "Support/StandardAnimation.h"

#include <QPointF>

namespace murmelo {

StandardAnimation StandardAnimation::standard()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return {curve, std::chrono::milliseconds(250)};
}

} // namespace murmelo
