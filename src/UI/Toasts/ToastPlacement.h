#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace murmelo {

// The screen a toast or popup appears on: the window's own screen while it is still
// connected, else the screen under the pointer (left and top edges belong to a
// screen, right and bottom edges to its neighbour), else the primary screen, else
// the first; none without screens.
QScreen *toastTargetScreen(const QWidget *window);

// A frame of `size`, centred horizontally in `visible` with its top edge `gapBelowTop`
// below the top of `visible`. The placements are described from the bottom-left
// corner with y growing upwards (y = maxY - height - gap); Qt measures from the top
// left, where that is simply top + gap.
QRect frameBelowTop(const QRect &visible, QSize size, int gapBelowTop);

// Makes a top-level window float above others without ever taking the keyboard focus
// or activating the application when shown; with ClickThrough::yes clicks reach the
// window below.
enum class ClickThrough { no, yes };
void makeNonActivatingWindow(QWidget *window, ClickThrough clickThrough);
// Limits a translucent card window to its rounded shape, so that without a
// compositing manager the corners show what lies below instead of black.
void clipToRoundedCard(QWidget *window, qreal radius);

} // namespace murmelo
