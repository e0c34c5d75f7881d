#include "UI/Toasts/ToastPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace murmelo {

QScreen *toastTargetScreen(const QWidget *window)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (window && window->windowHandle()) {
        QScreen *own = window->windowHandle()->screen();
        if (own && screens.contains(own))
            return own;
    }
    const QPoint pointer = QCursor::pos();
    for (QScreen *screen : screens) {
        // QRect::contains counts the last pixel column and row as inside, so the
        // next screen's first column is outside: the half-open test.
        if (screen->geometry().contains(pointer))
            return screen;
    }
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    return screens.isEmpty() ? nullptr : screens.first();
}

QRect frameBelowTop(const QRect &visible, QSize size, int gapBelowTop)
{
    const int x = visible.x() + (visible.width() - size.width()) / 2;
    return {QPoint(x, visible.y() + gapBelowTop), size};
}

void makeNonActivatingWindow(QWidget *window, ClickThrough clickThrough)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    // A window manager puts a managed window into a frame of its own, and that frame
    // would catch the clicks the window lets through: a click-through window stays
    // unmanaged, which also keeps it on every workspace and out of the taskbar.
    if (clickThrough == ClickThrough::yes)
        flags |= Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFocusPolicy(Qt::NoFocus);
}

void clipToRoundedCard(QWidget *window, qreal radius)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(window->size())), radius, radius);
    window->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace murmelo
