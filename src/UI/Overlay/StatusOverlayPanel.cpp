#include "UI/Overlay/StatusOverlayPanel.h"

#include "Platform/linux/X11OverlayWindow.h"
#include "UI/Overlay/StatusOverlayView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace murmelo {

StatusOverlayHostingView::StatusOverlayHostingView(StatusOverlayView *rootView, QWidget *parent)
    : QWidget(parent)
    , m_rootView(rootView)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_rootView->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rootView);
    m_rootView->installEventFilter(this);
    connect(m_rootView, &StatusOverlayView::drawnRectsChanged, this,
        &StatusOverlayHostingView::interactiveRectChanged);
}

void StatusOverlayHostingView::setInteractiveBounds(std::optional<QRectF> bounds)
{
    if (bounds == m_interactiveBounds)
        return;
    m_interactiveBounds = bounds;
    Q_EMIT interactiveRectChanged();
}

QRect StatusOverlayHostingView::interactiveRect() const
{
    if (!m_interactiveBounds)
        return rect();
    const QRectF &b = *m_interactiveBounds;
    // y-up to y-down; grow to whole pixels so no interactive point is cut off.
    const double top = height() - (b.y() + b.height());
    return QRect(QPoint(int(std::floor(b.x())), int(std::floor(top))),
        QPoint(int(std::ceil(b.x() + b.width())) - 1, int(std::ceil(top + b.height())) - 1));
}

bool StatusOverlayHostingView::acceptsPointerAt(const QPoint &point) const
{
    return interactiveRect().contains(point);
}

bool StatusOverlayHostingView::eventFilter(QObject *watched, QEvent *event)
{
    // Where the window system cannot shape the input (offscreen, no X11), the events
    // outside the region are dropped here.
    if (watched == m_rootView
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint local = m_rootView->mapTo(this, mouse->position().toPoint());
        if (!acceptsPointerAt(local) && !X11OverlayWindow::isAvailable())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StatusOverlayHostingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Q_EMIT interactiveRectChanged();
}

StatusOverlayPanel::StatusOverlayPanel(const QSize &contentSize, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QLatin1String(windowIdentifier));
    setAccessibleName(QLatin1String(windowIdentifier));
    applyWindowConfiguration();
    resize(contentSize);
}

void StatusOverlayPanel::applyWindowConfiguration()
{
    const Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    if (windowFlags() != flags)
        setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    if (windowHandle())
        X11OverlayWindow::setNoInputFocusHint(winId());
}

void StatusOverlayPanel::setHostingView(StatusOverlayHostingView *view)
{
    if (m_hostingView == view)
        return;
    detachHostingView();
    m_hostingView = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    connect(view, &StatusOverlayHostingView::interactiveRectChanged, this, &StatusOverlayPanel::updateShapes);
    updateShapes();
}

void StatusOverlayPanel::detachHostingView()
{
    if (!m_hostingView)
        return;
    m_hostingView->hide();
    m_hostingView->deleteLater();
    m_hostingView = nullptr;
}

void StatusOverlayPanel::orderFrontRegardless()
{
    if (!isVisible())
        show();
    if (windowHandle())
        X11OverlayWindow::raise(winId());
}

void StatusOverlayPanel::orderOut()
{
    hide();
}

void StatusOverlayPanel::updateShapes()
{
    if (!windowHandle() || !X11OverlayWindow::isAvailable())
        return;
    const QRect input = m_hostingView ? m_hostingView->interactiveRect() : rect();
    X11OverlayWindow::setInputRegion(winId(), {input});
    if (X11OverlayWindow::hasCompositingManager() || !m_hostingView)
        return;
    QList<QRect> drawn;
    for (const QRectF &r : m_hostingView->rootView()->drawnRects())
        drawn << r.toAlignedRect();
    // An empty bounding shape hides everything: the collapsed panel draws at least its bar.
    X11OverlayWindow::setBoundingRegion(winId(), drawn.isEmpty() ? QList<QRect> {QRect(0, 0, 1, 1)} : drawn);
}

void StatusOverlayPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    X11OverlayWindow::setNoInputFocusHint(winId());
    updateShapes();
}

void StatusOverlayPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_hostingView)
        m_hostingView->setGeometry(rect());
    updateShapes();
}

} // namespace murmelo
