#pragma once

#include <QWidget>

namespace murmelo {

// The "Reset position" target shown in the middle of a screen while the overlay is
// dragged. A full-screen window that every pointer event passes through
// (WindowTransparentForInput, and an empty X input shape); without a compositing
// manager its bounding shape is only the circle and the label.
class StatusOverlayResetTargetPanel : public QWidget {
    Q_OBJECT
public:
    explicit StatusOverlayResetTargetPanel(QWidget *parent = nullptr);

    bool isArmed() const { return m_armed; }
    void setArmed(bool armed);
    // Circle and label, in widget coordinates.
    QRectF circleRect() const;
    QRectF labelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateShapes();

    bool m_armed = false;
};

// The controller's one reset target: creates, reuses and replaces the panel.
class ResetTargetOverlay {
public:
    ~ResetTargetOverlay();

    // `frame` in Qt coordinates: the screen's whole geometry.
    void show(const QRect &frame, bool armed);
    void hide();
    StatusOverlayResetTargetPanel *panel() const { return m_panel; }

private:
    StatusOverlayResetTargetPanel *m_panel = nullptr;
};

} // namespace murmelo
