#pragma once

#include "Settings/PublishedSetting.h"
#include "UI/Kit/MurmeloTheme.h"
#include "UI/Overlay/StatusOverlayDelayedStep.h"
#include "UI/Overlay/StatusOverlayLayout.h"

#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

namespace murmelo {

class SettingsManager;
class StatusOverlayDictation;
class StatusOverlayPresentationState;

// The overlay's drawing inside one panel: the collapsed idle bar, the idle menu, the
// recording pill with its waveform, loader and controls, the mode label and the status
// message. It paints with QPainter in the 174 × 65 design space, scaled about its bottom
// centre; every decision lives in StatusOverlayLayout so that tests reach it without
// pixels. One instance per panel lives as long as its panel, so its view state (hover
// flags, pending steps) survives re-shows, as the overlay expects.
class StatusOverlayView : public QWidget, public StatusOverlayLayout {
    Q_OBJECT
public:
    struct Inputs {
        QPointer<StatusOverlayDictation> dictation;
        std::function<void()> onMeetingRecordingAction;
        std::function<void()> onDragStart;
        std::function<void(QSizeF)> onDragChange;
        std::function<void(QSizeF)> onDragEnd;
    };

    // The buttons of the overlay, for hit testing and tests.
    enum class Button {
        none,
        record,
        history,
        dictionary,
        meeting,
        handle,
        finish,
        pause,
        remove,
        confirm,
        reject
    };

    StatusOverlayView(
        StatusOverlayPresentationState &presentation, SettingsManager &settings, QWidget *parent = nullptr);
    ~StatusOverlayView() override;

    // A new set of inputs on every show; view state is kept.
    void setInputs(Inputs inputs);

    // The values the controller and the tests read.
    DisplayState displayState() const;
    bool isExpandedLayout() const;
    bool isCollapsedIdle() const;
    bool isProcessingActive() const;
    bool isPresented() const { return m_isPresented; }
    bool isHoveringIdle() const { return m_isHoveringIdle; }
    bool isDeleteConfirmationVisible() const { return m_isDeleteConfirmationVisible; }
    bool showsProcessingView() const { return m_showProcessingView; }
    double wavePower() const { return m_wavePower; }
    bool loaderTimerActive() const { return m_frameTimer.isActive(); }
    // The pill and the label in widget coordinates: what must be drawn when translucency
    // is unavailable.
    QList<QRectF> drawnRects() const;
    // Where the level bars are drawn, in widget coordinates (empty when not shown): what a
    // level change repaints.
    QRect waveformRect() const;
    // Where a button sits, in widget coordinates (empty when not shown).
    QRectF buttonRect(Button button) const;

    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    // Fixes the clock of the loader and halo, for screenshots.
    void setFixedAnimationTime(std::optional<double> seconds) { m_fixedTime = seconds; }
    // Runs the delayed steps (hover collapse, icon hide, loader fade, entry morph) on a
    // hand-driven clock; null: real timers.
    void setStepClock(StatusOverlayStepClock *clock);
    bool idleMenuIconsVisible() const { return m_idleMenuIconsVisible; }

    // Pointer handling, also used by tests to hover without a window system.
    void updateRecordingHover(bool inside);
    void updateIdleHover(bool hovering);
    void setButtonHover(Button button);
    void click(Button button);

    void updateGeometryState();
    void setPresented(bool presented);
    void disappear();

Q_SIGNALS:
    // The drawn area changed (size, layout or visibility).
    void drawnRectsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    DisplayInputs displayInputs() const;
    QTransform designTransform() const;
    QRectF pillRect() const;
    QRectF labelRect() const;
    QRectF waveformDesignRect() const;
    QSizeF currentContentSize() const;
    QList<std::pair<Button, QRectF>> visibleButtons() const;
    Button buttonAt(const QPointF &designPoint) const;
    void handleStateChange(TranscriptionState::Kind previous, TranscriptionState::Kind current);
    void handleIntentChange(bool visible);
    void updateProcessingLoader(bool visible);
    void startRecordingEntryMorph();
    void cancelRecordingEntryMorph();
    void resetRecordingHoverState();
    void hideIdleMenuIconsImmediately();
    void scheduleHoverCollapse();
    void beginHandleDragIfNeeded();
    void endHandleDrag(QSizeF translation);
    void applyLevel(double level);
    void updateFrameTimer();
    void refresh();
    double animationTime() const;
    std::array<StatusOverlayDelayedStep *, 4> delayedSteps();

    void paintPill(QPainter &painter, const MurmeloTheme &theme) const;
    void paintLabel(QPainter &painter) const;
    void paintIdleMenu(QPainter &painter, const QRectF &pill) const;
    void paintExpanded(QPainter &painter, const QRectF &pill, const MurmeloTheme &theme) const;
    void paintWaveform(QPainter &painter, const QRectF &area, const MurmeloTheme &theme) const;
    void paintLoader(QPainter &painter, const QRectF &area, const MurmeloTheme &theme) const;
    void paintButton(QPainter &painter, Button button, const QRectF &rect, const MurmeloTheme &theme) const;

    StatusOverlayPresentationState &m_presentation;
    SettingsManager &m_settings;
    Inputs m_inputs;
    QList<QMetaObject::Connection> m_dictationConnections;
    PublishedSetting<bool>::Subscription m_modeSubscription;
    bool m_reduceMotion = false;
    std::optional<double> m_fixedTime;

    bool m_isPresented = false;
    bool m_showProcessingView = false;
    double m_processingLoaderOpacity = 0;
    bool m_recordingEntryMorphActive = false;
    bool m_isHoveringIdle = false;
    bool m_idleMenuIconsVisible = false;
    bool m_isDraggingHandle = false;
    bool m_handleHoverActive = false;
    bool m_recordingHoverActive = false;
    bool m_isDeleteConfirmationVisible = false;
    Button m_hoveredButton = Button::none;

    double m_wavePower = 0;
    double m_waveMinimumPower = 0;
    std::optional<WaveformVisualState> m_lastVisualState;

    // Delayed steps: restarting one cancels its previous run.
    StatusOverlayDelayedStep m_loaderFadeTimer;
    StatusOverlayDelayedStep m_morphTimer;
    StatusOverlayDelayedStep m_hoverCollapseTimer;
    StatusOverlayDelayedStep m_iconsHideTimer;
    // Redraws the loader and halo at 60 frames a second, only while they are shown.
    QTimer m_frameTimer;

    // Pointer state of a press.
    Button m_pressedButton = Button::none;
    bool m_pillPressed = false;
    QPointF m_pressGlobal;
    bool m_pillDragStarted = false;
};

} // namespace murmelo
