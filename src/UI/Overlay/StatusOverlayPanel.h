#pragma once

#include <QRectF>
#include <QWidget>

#include <optional>

namespace murmelo {

class StatusOverlayView;

// The content of an overlay panel: hosts the panel's one StatusOverlayView and lets only
// the interactive region take the pointer.
class StatusOverlayHostingView : public QWidget {
    Q_OBJECT
public:
    explicit StatusOverlayHostingView(StatusOverlayView *rootView, QWidget *parent = nullptr);

    StatusOverlayView *rootView() const { return m_rootView; }
    // y-up panel coordinates (origin bottom-left), already scaled; none: the whole view.
    const std::optional<QRectF> &interactiveBounds() const { return m_interactiveBounds; }
    void setInteractiveBounds(std::optional<QRectF> bounds);
    // The region in widget coordinates (y down) that takes the pointer.
    QRect interactiveRect() const;
    bool acceptsPointerAt(const QPoint &point) const;

Q_SIGNALS:
    void interactiveRectChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    StatusOverlayView *m_rootView;
    std::optional<QRectF> m_interactiveBounds;
};

// The overlay's floating window on one screen. It never takes the keyboard focus:
// it is an override-redirect tool window (the window manager neither manages nor focuses
// it, and it is on every desktop by nature), flagged not to accept focus, with
// WM_HINTS input = False and shown without activation. Outside the hosting view's
// interactive region an X input shape lets clicks through to the windows below.
// Without a compositing manager a bounding shape follows the drawn pill, so the
// transparent rest of the panel does not show black.
class StatusOverlayPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *windowIdentifier = "status-overlay";

    explicit StatusOverlayPanel(const QSize &contentSize, QWidget *parent = nullptr);

    void setHostingView(StatusOverlayHostingView *view);
    StatusOverlayHostingView *hostingView() const { return m_hostingView; }
    void detachHostingView();

    // Sets the flags and attributes again (after every re-attachment).
    void applyWindowConfiguration();
    // Shows without activation and raises above other windows.
    void orderFrontRegardless();
    void orderOut();
    // Re-applies the X input and bounding shapes.
    void updateShapes();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    StatusOverlayHostingView *m_hostingView = nullptr;
};

} // namespace murmelo
