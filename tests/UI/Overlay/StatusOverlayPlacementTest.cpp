#include "UI/Overlay/StatusOverlayPlacement.h"

#include <gtest/gtest.h>

using namespace murmelo;
namespace P = murmelo::StatusOverlayPlacement;

namespace {

const QSizeF window {174, 65};

} // namespace

TEST(StatusOverlayPlacementTest, DefaultFrameCentresAboveTheBottomOfTheWorkArea)
{
    struct Case {
        QRectF visible;
        QSizeF size;
        QRectF expected;
    } cases[] = {
        {{0, 70, 1440, 805}, window, {633, 80, 174, 65}},
        {{0, 70, 1440, 805}, {175, 65}, {632, 80, 175, 65}},
        // Taller than the work area: the top stays at the top, the bottom goes below it.
        {{0, 70, 1440, 40}, window, {633, 45, 174, 65}},
        // Wider than the work area: x is not clamped.
        {{0, 0, 100, 800}, window, {-37, 10, 174, 65}},
        {{1440, 0, 1920, 1080}, window, {2313, 10, 174, 65}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(P::defaultFrame(c.visible, 0, c.size, 10), c.expected)
            << c.visible.x() << "," << c.visible.y();
}

TEST(StatusOverlayPlacementTest, ClampKeepsTheFrameOnItsScreenAndPinsOversizedFrames)
{
    const QRectF screen {0, 0, 1440, 900};
    EXPECT_EQ(P::clamp({1400, 10, 174, 65}, screen), QRectF(1266, 10, 174, 65));
    EXPECT_EQ(P::clamp({-50, -20, 174, 65}, screen), QRectF(0, 0, 174, 65));
    EXPECT_EQ(P::clamp({100, 880, 174, 65}, screen), QRectF(100, 835, 174, 65));
    EXPECT_EQ(P::clamp({300, 300, 2000, 1000}, screen), QRectF(0, 0, 2000, 1000));
    EXPECT_EQ(P::clamp({10.7, 20.2, 174, 65}, screen), QRectF(10, 20, 174, 65));
}

TEST(StatusOverlayPlacementTest, ResolveReportsTheClampAndTheSmallerShift)
{
    const QRectF visible {0, 70, 1440, 805};
    const QRectF screen {0, 0, 1440, 900};

    auto inside = P::resolve(visible, screen, 0, window, 10, {100, 200});
    EXPECT_EQ(inside.frame, QRectF(733, 280, 174, 65));
    EXPECT_FALSE(inside.didClamp);
    EXPECT_EQ(inside.effectiveOffset, QSizeF(100, 200));

    // Past the right and bottom edges: flush with the whole frame (over the dock area).
    auto past = P::resolve(visible, screen, 0, window, 10, {1000, -500});
    EXPECT_EQ(past.frame, QRectF(1266, 0, 174, 65));
    EXPECT_TRUE(past.didClamp);
    EXPECT_EQ(past.effectiveOffset, QSizeF(633, -80));

    // A fractional offset counts as clamped through the floor alone.
    auto fractional = P::resolve(visible, screen, 0, window, 10, {10.5, -0.25});
    EXPECT_TRUE(fractional.didClamp);
    EXPECT_EQ(fractional.effectiveOffset, QSizeF(10, -1));
}

TEST(StatusOverlayPlacementTest, ResetTargetHitZoneIncludesMinimumEdgesOnly)
{
    const QRectF target = P::resetTargetFrame({0, 70, 1440, 805});
    EXPECT_EQ(target, QRectF(660, 412, 120, 120));
    auto centredAt = [](double x, double y) { return QRectF(x - 87, y - 32.5, 174, 65); };
    EXPECT_TRUE(P::isResetTargetHit(centredAt(670, 422), target));
    EXPECT_FALSE(P::isResetTargetHit(centredAt(770, 500), target));
    EXPECT_FALSE(P::isResetTargetHit(centredAt(700, 522), target));
    EXPECT_TRUE(P::isResetTargetHit(centredAt(769.9, 521.9), target));
    EXPECT_FALSE(P::isResetTargetHit(centredAt(669.9, 450), target));
}

TEST(StatusOverlayPlacementTest, PreferredScreenFollowsThePointerOnlyInAllScreensMode)
{
    const QList<int> overlays {2, 3};
    EXPECT_EQ(P::preferredScreenID<int>(true, 1, overlays), 1);
    EXPECT_EQ(P::preferredScreenID<int>(true, std::nullopt, overlays), 2);
    EXPECT_EQ(P::preferredScreenID<int>(false, 1, overlays), 2);
    EXPECT_EQ(P::preferredScreenID<int>(false, 1, {}), 1);
    EXPECT_EQ(P::preferredScreenID<int>(false, std::nullopt, {}), std::nullopt);
}

TEST(StatusOverlayPlacementTest, CoordinateConversionRoundTripsAndFlipsAboutThePrimaryScreen)
{
    const double primaryHeight = 900;
    // The default frame at the bottom of a 1440 × 900 screen sits 10 points above
    // its bottom edge in Qt's coordinates too.
    const QRectF qt = P::toQt({633, 10, 174, 65}, primaryHeight);
    EXPECT_EQ(qt, QRectF(633, 825, 174, 65));
    EXPECT_EQ(P::fromQt(qt, primaryHeight), QRectF(633, 10, 174, 65));
    // A second screen above the primary one has negative Qt y and y-up above 900.
    EXPECT_EQ(P::fromQt({0, -1080, 1920, 1080}, primaryHeight), QRectF(0, 900, 1920, 1080));
    EXPECT_EQ(P::pointFromQt({5, 0}, primaryHeight), QPointF(5, 900));
    EXPECT_EQ(P::pointToQt(P::pointFromQt({7, 33}, primaryHeight), primaryHeight), QPointF(7, 33));
}
