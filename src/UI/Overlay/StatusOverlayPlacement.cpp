#include "UI/Overlay/StatusOverlayPlacement.h"

#include <algorithm>
#include <cmath>

namespace murmelo::StatusOverlayPlacement {

QRectF defaultFrame(
    const QRectF &visibleFrame, double safeAreaBottomInset, const QSizeF &windowSize, double bottomMargin)
{
    const double x = std::floor(visibleFrame.center().x() - windowSize.width() / 2);
    const double visibleMaxY = visibleFrame.y() + visibleFrame.height();
    const double y = std::floor(
        std::min(visibleFrame.y() + safeAreaBottomInset + bottomMargin, visibleMaxY - windowSize.height()));
    return {x, y, windowSize.width(), windowSize.height()};
}

QRectF clamp(const QRectF &frame, const QRectF &bounds)
{
    const double maxX = std::max(bounds.x(), bounds.x() + bounds.width() - frame.width());
    const double maxY = std::max(bounds.y(), bounds.y() + bounds.height() - frame.height());
    const double x = std::min(std::max(frame.x(), bounds.x()), maxX);
    const double y = std::min(std::max(frame.y(), bounds.y()), maxY);
    return {std::floor(x), std::floor(y), frame.width(), frame.height()};
}

QSizeF offset(const QRectF &from, const QRectF &to)
{
    return {to.x() - from.x(), to.y() - from.y()};
}

QSizeF translation(const QPointF &from, const QPointF &to)
{
    return {to.x() - from.x(), to.y() - from.y()};
}

StatusOverlayResolvedPlacement resolve(const QRectF &visibleFrame, const QRectF &screenFrame,
    double safeAreaBottomInset, const QSizeF &windowSize, double bottomMargin, const QSizeF &shift)
{
    StatusOverlayResolvedPlacement result;
    result.defaultFrame = defaultFrame(visibleFrame, safeAreaBottomInset, windowSize, bottomMargin);
    const QRectF shifted = result.defaultFrame.translated(shift.width(), shift.height());
    result.frame = clamp(shifted, screenFrame);
    result.effectiveOffset = offset(result.defaultFrame, result.frame);
    // Exact comparison on purpose: a fractional offset counts as clamped through the floor.
    result.didClamp = result.frame.x() != shifted.x() || result.frame.y() != shifted.y()
        || result.frame.width() != shifted.width() || result.frame.height() != shifted.height();
    return result;
}

QRectF resetTargetFrame(const QRectF &rect)
{
    return {std::floor(rect.center().x() - resetTargetSize.width() / 2),
        std::floor(rect.center().y() - resetTargetSize.height() / 2), resetTargetSize.width(),
        resetTargetSize.height()};
}

bool isResetTargetHit(const QRectF &overlayFrame, const QRectF &targetFrame)
{
    const QRectF zone = targetFrame.adjusted(
        resetTargetHitInset, resetTargetHitInset, -resetTargetHitInset, -resetTargetHitInset);
    const QPointF centre = overlayFrame.center();
    // The minimum edges are inside, the maximum edges are not.
    return centre.x() >= zone.x() && centre.x() < zone.x() + zone.width() && centre.y() >= zone.y()
        && centre.y() < zone.y() + zone.height();
}

QRectF fromQt(const QRectF &qtRect, double primaryHeight)
{
    return {qtRect.x(), primaryHeight - (qtRect.y() + qtRect.height()), qtRect.width(), qtRect.height()};
}

QRectF toQt(const QRectF &yUpRect, double primaryHeight)
{
    // The same reflection both ways.
    return fromQt(yUpRect, primaryHeight);
}

QPointF pointFromQt(const QPointF &qtPoint, double primaryHeight)
{
    return {qtPoint.x(), primaryHeight - qtPoint.y()};
}

QPointF pointToQt(const QPointF &yUpPoint, double primaryHeight)
{
    return pointFromQt(yUpPoint, primaryHeight);
}

} // namespace murmelo::StatusOverlayPlacement
