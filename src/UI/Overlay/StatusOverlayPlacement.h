#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace murmelo {

// Where an overlay panel stands, reckoned in the desktop's y-up coordinates: points,
// origin at the bottom-left corner of the primary screen, y growing upwards. A QRectF
// here holds (minX, minY, width, height) in those coordinates; fromQt()/toQt() are
// the only conversions to Qt's top-left, y-down window coordinates.
struct StatusOverlayResolvedPlacement {
    QRectF defaultFrame;
    QRectF frame;
    QSizeF effectiveOffset;
    bool didClamp = false;

    bool operator==(const StatusOverlayResolvedPlacement &) const = default;
};

// Pure placement arithmetic of the recording overlay.
namespace StatusOverlayPlacement {

inline constexpr QSizeF resetTargetSize {120, 120};
inline constexpr double resetTargetHitInset = 10;

// The left and bottom safe-area insets are always 0 on Linux; only the bottom one is used.
QRectF defaultFrame(
    const QRectF &visibleFrame, double safeAreaBottomInset, const QSizeF &windowSize, double bottomMargin);
QRectF clamp(const QRectF &frame, const QRectF &bounds);
QSizeF offset(const QRectF &from, const QRectF &to);
QSizeF translation(const QPointF &from, const QPointF &to);
StatusOverlayResolvedPlacement resolve(const QRectF &visibleFrame, const QRectF &screenFrame,
    double safeAreaBottomInset, const QSizeF &windowSize, double bottomMargin, const QSizeF &offset);
QRectF resetTargetFrame(const QRectF &rect);
bool isResetTargetHit(const QRectF &overlayFrame, const QRectF &targetFrame);

// Generic over the identifier: the controller keys screens by their QScreen pointer.
template <typename ID>
std::optional<ID> preferredScreenID(
    bool showsOnAllScreens, const std::optional<ID> &pointerScreenID, const QList<ID> &overlayScreenIDs)
{
    const std::optional<ID> firstOverlay
        = overlayScreenIDs.isEmpty() ? std::nullopt : std::optional<ID>(overlayScreenIDs.first());
    if (showsOnAllScreens)
        return pointerScreenID ? pointerScreenID : firstOverlay;
    return firstOverlay ? firstOverlay : pointerScreenID;
}

// Conversions between y-up desktop coordinates and Qt's y-down ones. `primaryHeight`
// is the height of the primary screen, whose top-left corner is Qt's origin.
QRectF fromQt(const QRectF &qtRect, double primaryHeight);
QRectF toQt(const QRectF &yUpRect, double primaryHeight);
QPointF pointFromQt(const QPointF &qtPoint, double primaryHeight);
QPointF pointToQt(const QPointF &yUpPoint, double primaryHeight);

} // namespace StatusOverlayPlacement

} // namespace murmelo
