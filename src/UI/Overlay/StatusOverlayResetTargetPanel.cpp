#include "UI/Overlay/StatusOverlayResetTargetPanel.h"

#include "Platform/linux/X11OverlayWindow.h"
#include "UI/Overlay/StatusOverlayPalette.h"

#include <QGuiApplication>
#include <QPainter>

namespace murmelo {

namespace {

QFont labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

StatusOverlayResetTargetPanel::StatusOverlayResetTargetPanel(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint
        | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("status-overlay-reset-target"));
}

void StatusOverlayResetTargetPanel::setArmed(bool armed)
{
    if (armed == m_armed)
        return;
    m_armed = armed;
    update();
}

QRectF StatusOverlayResetTargetPanel::circleRect() const
{
    const double groupHeight = 120 + 10 + QFontMetricsF(labelFont()).height();
    return {width() / 2.0 - 60, height() / 2.0 - groupHeight / 2, 120, 120};
}

QRectF StatusOverlayResetTargetPanel::labelRect() const
{
    const QFontMetricsF metrics(labelFont());
    const QString text = tr("Reset position");
    const double w = metrics.horizontalAdvance(text) + 4;
    const QRectF circle = circleRect();
    return {width() / 2.0 - w / 2, circle.bottom() + 10, w, metrics.height()};
}

void StatusOverlayResetTargetPanel::paintEvent(QPaintEvent *)
{
    // The target is drawn like the overlay: dark whatever the desktop's scheme.
    const bool dark = true;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    for (int i = 1; i <= 4; ++i) {
        const double spread = 4.0 * i;
        painter.setPen(Qt::NoPen);
        painter.setBrush(StatusOverlayPalette::black((dark ? 0.28 : 0.08) / 5));
        painter.drawEllipse(circle.adjusted(-spread / 2, -spread / 2 + 6, spread / 2, spread / 2 + 6));
    }
    painter.setBrush(StatusOverlayPalette::black(m_armed ? 0.78 : 0.58));
    painter.drawEllipse(circle);
    const double ring = m_armed ? 1.4 : 1.0;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(StatusOverlayPalette::white(m_armed ? 0.46 : 0.22), ring));
    painter.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    // Two columns of three dots, 4.5 points across and 4 apart: 13 × 21.5.
    QColor glyph = QColor::fromRgbF(0.99f, 0.82f, 0.26f);
    glyph.setAlphaF(m_armed ? 0.9f : 0.65f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glyph);
    const QPointF origin = circle.center() - QPointF(6.5, 10.75);
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row)
            painter.drawEllipse(QRectF(origin.x() + column * 8.5, origin.y() + row * 8.5, 4.5, 4.5));
    painter.setFont(labelFont());
    painter.setPen(StatusOverlayPalette::white(0.9));
    painter.drawText(labelRect(), Qt::AlignCenter, tr("Reset position"));
}

void StatusOverlayResetTargetPanel::updateShapes()
{
    if (!windowHandle() || !X11OverlayWindow::isAvailable())
        return;
    X11OverlayWindow::setInputRegion(winId(), {});
    if (!X11OverlayWindow::hasCompositingManager())
        X11OverlayWindow::setBoundingRegion(
            winId(), {circleRect().adjusted(-2, -2, 2, 10).toAlignedRect(), labelRect().toAlignedRect()});
}

void StatusOverlayResetTargetPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    X11OverlayWindow::setNoInputFocusHint(winId());
    updateShapes();
}

void StatusOverlayResetTargetPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShapes();
}

ResetTargetOverlay::~ResetTargetOverlay()
{
    delete m_panel;
}

void ResetTargetOverlay::show(const QRect &frame, bool armed)
{
    if (m_panel && m_panel->isVisible() && m_panel->geometry() == frame) {
        m_panel->setArmed(armed);
        m_panel->raise();
        return;
    }
    // A replaced panel may still be on screen (its screen changed during the drag): it
    // is hidden before it goes, so no full-screen window stays behind.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = new StatusOverlayResetTargetPanel();
    m_panel->setArmed(armed);
    m_panel->setGeometry(frame);
    m_panel->show();
    X11OverlayWindow::raise(m_panel->winId());
}

void ResetTargetOverlay::hide()
{
    if (m_panel)
        m_panel->hide();
}

} // namespace murmelo
