#include "UI/Overlay/StatusOverlayView.h"

#include "Settings/SettingsManager.h"
#include "UI/Overlay/StatusOverlayDictation.h"
#include "UI/Overlay/StatusOverlayPalette.h"
#include "UI/Overlay/StatusOverlayPresentationState.h"
#include "UI/Overlay/StatusOverlayWaveformPower.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace murmelo {

namespace {

constexpr double designWidth = 174;
constexpr double designHeight = 65;
constexpr double rowLeft = 14;
constexpr double rowWidth = 146;
constexpr double rowBottom = designHeight - 18;
constexpr double rowHeight = 24.5;
constexpr double buttonSize = 19;

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QFont pixelFont(double pixels, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

double pulse(double t)
{
    return std::pow((std::sin(1.9 * t - 0.35) + 1) / 2, 1.15);
}

double dotOffset(double t)
{
    const double phase = std::fmod(t / 0.82, 1.0);
    const double tri = phase < 0.5 ? 2 * phase : 2 * (1 - phase);
    const double eased = 0.5 - 0.5 * std::cos(std::numbers::pi * tri);
    return (eased - 0.5) * 28;
}

} // namespace

StatusOverlayView::StatusOverlayView(
    StatusOverlayPresentationState &presentation, SettingsManager &settings, QWidget *parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_settings(settings)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    m_loaderFadeTimer.setInterval(100);
    m_loaderFadeTimer.setAction([this] {
        if (isProcessingActive())
            return;
        m_showProcessingView = false;
        updateFrameTimer();
        updateGeometryState();
    });
    m_morphTimer.setInterval(0);
    m_morphTimer.setAction([this] {
        if (!m_presentation.recordingIntentVisible())
            return;
        m_recordingEntryMorphActive = false;
        refresh();
    });
    m_hoverCollapseTimer.setInterval(0);
    m_hoverCollapseTimer.setAction([this] {
        if (m_handleHoverActive || m_isDraggingHandle)
            return;
        m_isHoveringIdle = false;
        updateGeometryState();
    });
    m_iconsHideTimer.setInterval(140);
    m_iconsHideTimer.setAction([this] {
        m_idleMenuIconsVisible = false;
        refresh();
    });

    connect(&m_presentation, &StatusOverlayPresentationState::isVisibleChanged, this,
        [this](bool visible) { setPresented(visible); });
    connect(&m_presentation, &StatusOverlayPresentationState::recordingIntentVisibleChanged, this,
        [this](bool visible) { handleIntentChange(visible); });
    connect(&m_presentation, &StatusOverlayPresentationState::showProcessingIndicatorChanged, this, [this] {
        if (m_presentation.isVisible())
            updateProcessingLoader(isProcessingActive());
    });
    connect(&m_presentation, &StatusOverlayPresentationState::accessPresentationScaleChanged, this,
        &StatusOverlayView::updateGeometryState);
    connect(&m_presentation, &StatusOverlayPresentationState::transientStatusMessageChanged, this,
        &StatusOverlayView::updateGeometryState);
    connect(&m_presentation, &StatusOverlayPresentationState::usesComplimentaryRecordingPresentationChanged,
        this, &StatusOverlayView::refresh);
    m_modeSubscription = m_settings.recordingModeEnabledPublisher().subscribe([this](bool enabled) {
        if (!enabled) {
            m_isHoveringIdle = false;
            hideIdleMenuIconsImmediately();
        }
        QTimer::singleShot(0, this, &StatusOverlayView::updateGeometryState);
    });
}

StatusOverlayView::~StatusOverlayView() = default;

std::array<StatusOverlayDelayedStep *, 4> StatusOverlayView::delayedSteps()
{
    return {&m_loaderFadeTimer, &m_morphTimer, &m_hoverCollapseTimer, &m_iconsHideTimer};
}

void StatusOverlayView::setStepClock(StatusOverlayStepClock *clock)
{
    for (StatusOverlayDelayedStep *step : delayedSteps())
        step->setClock(clock);
}

void StatusOverlayView::setInputs(Inputs inputs)
{
    for (const auto &connection : m_dictationConnections)
        disconnect(connection);
    m_dictationConnections.clear();
    m_inputs = std::move(inputs);
    if (auto *dictation = m_inputs.dictation.data()) {
        m_dictationConnections << connect(
            dictation, &StatusOverlayDictation::stateChanged, this, &StatusOverlayView::handleStateChange);
        m_dictationConnections << connect(dictation, &StatusOverlayDictation::changed, this, [this] {
            if (m_presentation.isVisible())
                updateProcessingLoader(isProcessingActive());
            updateGeometryState();
        });
        m_dictationConnections << connect(
            dictation, &StatusOverlayDictation::levelChanged, this, &StatusOverlayView::applyLevel);
    }
    updateGeometryState();
}

StatusOverlayLayout::DisplayInputs StatusOverlayView::displayInputs() const
{
    DisplayInputs in;
    in.recordingIntentVisible = m_presentation.recordingIntentVisible();
    in.processingActive = isProcessingActive();
    in.processingViewShown = m_showProcessingView;
    in.recordingModeEnabled = m_settings.recordingModeEnabled();
    if (auto *dictation = m_inputs.dictation.data()) {
        in.state = dictation->state();
        in.isRecording = dictation->isRecording();
        in.captureIssue = dictation->activeCaptureIssue();
    }
    in.recordingHover = m_recordingHoverActive;
    in.deleteConfirmationVisible = m_isDeleteConfirmationVisible;
    return in;
}

StatusOverlayLayout::DisplayState StatusOverlayView::displayState() const
{
    return StatusOverlayLayout::displayState(displayInputs());
}

bool StatusOverlayView::isProcessingActive() const
{
    auto *dictation = m_inputs.dictation.data();
    return m_presentation.showProcessingIndicator() && dictation
        && (dictation->state() == TranscriptionState::Kind::processing
            || dictation->isProcessingSavedRecording());
}

bool StatusOverlayView::isExpandedLayout() const
{
    const auto &message = m_presentation.transientStatusMessage();
    return displayState().isInRecordingMode || (message && !message->isEmpty());
}

bool StatusOverlayView::isCollapsedIdle() const
{
    return !isExpandedLayout() && !m_isHoveringIdle;
}

QSizeF StatusOverlayView::currentContentSize() const
{
    if (!isExpandedLayout())
        return idleMenuContentSize;
    return displayState().recordingControlsVisible ? expandedWithControlsContentSize : expandedContentSize;
}

void StatusOverlayView::updateGeometryState()
{
    const double scale = m_presentation.accessPresentationScale();
    const QSizeF size = windowSize(scale);
    if (m_presentation.desiredWindowSize() != size)
        m_presentation.setDesiredWindowSize(size);
    const QRectF region = interactiveBounds(displayState(), isExpandedLayout(), m_isHoveringIdle, scale);
    if (m_presentation.interactiveBounds() != region)
        m_presentation.setInteractiveBounds(region);
    refresh();
}

void StatusOverlayView::refresh()
{
    // The wave's floor follows the visual state; a change away from recording resets the power.
    const auto visual = displayState().waveformVisualState;
    if (visual != m_lastVisualState) {
        m_waveMinimumPower = visual == WaveformVisualState::warning || !visual
            ? 0
            : StatusOverlayWaveformPower::visibleFloor;
        if (visual != WaveformVisualState::recordingReady)
            m_wavePower = 0;
        m_lastVisualState = visual;
    }
    update();
    Q_EMIT drawnRectsChanged();
}

void StatusOverlayView::setPresented(bool presented)
{
    if (presented) {
        if (m_isPresented)
            return;
        m_isPresented = true;
        if (m_presentation.recordingIntentVisible())
            startRecordingEntryMorph();
        updateProcessingLoader(isProcessingActive());
        updateGeometryState();
        return;
    }
    if (!m_isPresented)
        return;
    m_isPresented = false;
    m_showProcessingView = false;
    m_loaderFadeTimer.stop();
    cancelRecordingEntryMorph();
    m_processingLoaderOpacity = 0;
    m_wavePower = 0;
    updateFrameTimer();
    updateGeometryState();
}

void StatusOverlayView::disappear()
{
    m_isPresented = false;
    m_showProcessingView = false;
    m_idleMenuIconsVisible = false;
    m_isDeleteConfirmationVisible = false;
    m_recordingHoverActive = false;
    m_processingLoaderOpacity = 0;
    if (m_handleHoverActive) {
        m_handleHoverActive = false;
        unsetCursor();
    }
    m_isDraggingHandle = false;
    for (StatusOverlayDelayedStep *step : delayedSteps())
        step->stop();
    updateFrameTimer();
    m_presentation.setDesiredWindowSize(windowSize(1.0));
    m_presentation.setInteractiveBounds(std::nullopt);
}

void StatusOverlayView::handleIntentChange(bool visible)
{
    if (visible) {
        startRecordingEntryMorph();
        m_isHoveringIdle = false;
        hideIdleMenuIconsImmediately();
    } else {
        cancelRecordingEntryMorph();
        resetRecordingHoverState();
    }
    updateGeometryState();
}

void StatusOverlayView::handleStateChange(TranscriptionState::Kind previous, TranscriptionState::Kind current)
{
    if (!m_presentation.isVisible())
        return;
    const bool wasActive = TranscriptionState::make(previous).isRecordingActive();
    const bool isActive = TranscriptionState::make(current).isRecordingActive();
    if (wasActive && !isActive) {
        m_isDeleteConfirmationVisible = false;
        m_recordingHoverActive = false;
    }
    if (isActive) {
        m_isHoveringIdle = false;
        hideIdleMenuIconsImmediately();
    } else {
        m_isDeleteConfirmationVisible = false;
    }
    updateGeometryState();
}

void StatusOverlayView::updateProcessingLoader(bool visible)
{
    m_loaderFadeTimer.stop();
    if (visible) {
        m_showProcessingView = true;
        m_processingLoaderOpacity = 1;
    } else {
        m_processingLoaderOpacity = 0;
        if (m_showProcessingView)
            m_loaderFadeTimer.start();
    }
    updateFrameTimer();
    updateGeometryState();
}

void StatusOverlayView::startRecordingEntryMorph()
{
    cancelRecordingEntryMorph();
    if (m_reduceMotion)
        return;
    m_recordingEntryMorphActive = true;
    m_morphTimer.start();
}

void StatusOverlayView::cancelRecordingEntryMorph()
{
    m_morphTimer.stop();
    m_recordingEntryMorphActive = false;
}

void StatusOverlayView::resetRecordingHoverState()
{
    m_recordingHoverActive = false;
    m_isDeleteConfirmationVisible = false;
    if (m_hoveredButton >= Button::finish)
        m_hoveredButton = Button::none;
}

void StatusOverlayView::hideIdleMenuIconsImmediately()
{
    m_iconsHideTimer.stop();
    m_idleMenuIconsVisible = false;
}

void StatusOverlayView::scheduleHoverCollapse()
{
    m_hoverCollapseTimer.start();
}

void StatusOverlayView::updateRecordingHover(bool inside)
{
    m_recordingHoverActive = inside;
    if (!inside && !m_isDeleteConfirmationVisible && m_hoveredButton >= Button::finish)
        m_hoveredButton = Button::none;
    updateGeometryState();
}

void StatusOverlayView::updateIdleHover(bool hovering)
{
    if (isExpandedLayout() || hovering == m_isHoveringIdle)
        return;
    if (hovering) {
        m_hoverCollapseTimer.stop();
        m_isHoveringIdle = true;
        m_iconsHideTimer.stop();
        m_idleMenuIconsVisible = true;
        updateGeometryState();
        setCursor(Qt::PointingHandCursor);
        return;
    }
    if (m_isDraggingHandle)
        return;
    m_iconsHideTimer.start();
    unsetCursor();
    scheduleHoverCollapse();
}

void StatusOverlayView::setButtonHover(Button button)
{
    if (button == m_hoveredButton)
        return;
    m_hoveredButton = button;
    const bool handle = button == Button::handle;
    if (handle != m_handleHoverActive) {
        m_handleHoverActive = handle;
        if (!handle && !isExpandedLayout() && !m_isHoveringIdle && !m_isDraggingHandle)
            scheduleHoverCollapse();
    }
    if (button != Button::none)
        setCursor(Qt::PointingHandCursor);
    else if (!m_isHoveringIdle)
        unsetCursor();
    update();
}

void StatusOverlayView::click(Button button)
{
    auto *dictation = m_inputs.dictation.data();
    switch (button) {
    case Button::record:
        if (dictation)
            dictation->toggleRecordingFromOverlay();
        break;
    case Button::history:
    case Button::dictionary:
        // The router decides what opens; without one nothing else can be done here.
        if (dictation)
            dictation->openWindow(
                button == Button::history ? QStringLiteral("main") : QStringLiteral("dictionary"));
        break;
    case Button::meeting:
        if (m_inputs.onMeetingRecordingAction)
            m_inputs.onMeetingRecordingAction();
        break;
    case Button::finish:
        if (dictation)
            dictation->finishRecordingFromOverlay();
        break;
    case Button::pause:
        if (!dictation)
            break;
        if (dictation->state() == TranscriptionState::Kind::pausedRecording)
            dictation->resumeRecording();
        else if (dictation->canPauseRecording())
            dictation->pauseRecording();
        break;
    case Button::remove:
        m_isDeleteConfirmationVisible = true;
        updateGeometryState();
        break;
    case Button::confirm:
        if (dictation)
            dictation->discardRecording();
        break;
    case Button::reject:
        m_isDeleteConfirmationVisible = false;
        updateGeometryState();
        break;
    case Button::handle:
    case Button::none:
        break;
    }
}

void StatusOverlayView::beginHandleDragIfNeeded()
{
    if (m_isDraggingHandle)
        return;
    m_isDraggingHandle = true;
    m_hoverCollapseTimer.stop();
    if (!isExpandedLayout())
        m_isHoveringIdle = true;
    if (m_inputs.onDragStart)
        m_inputs.onDragStart();
}

void StatusOverlayView::endHandleDrag(QSizeF translation)
{
    if (!m_isDraggingHandle)
        return;
    m_isDraggingHandle = false;
    if (!isExpandedLayout() && !m_isHoveringIdle && !m_handleHoverActive)
        scheduleHoverCollapse();
    if (m_inputs.onDragEnd)
        m_inputs.onDragEnd(translation);
}

void StatusOverlayView::applyLevel(double level)
{
    const auto display = displayState();
    if (!m_presentation.isVisible() || !display.waveformLevelReactive)
        return;
    const double previous = StatusOverlayWaveformPower::displayedPower(m_wavePower, m_waveMinimumPower);
    m_wavePower = StatusOverlayWaveformPower::nextPower(m_wavePower, level, m_waveMinimumPower);
    if (StatusOverlayWaveformPower::displayedPower(m_wavePower, m_waveMinimumPower) == previous)
        return;
    // Only the bars move: repainting the whole translucent panel at the level rate
    // costs several times more than the bars themselves.
    if (const QRect area = waveformRect(); !area.isEmpty())
        update(area);
}

QRectF StatusOverlayView::waveformDesignRect() const
{
    if (!m_isPresented || !isExpandedLayout() || m_presentation.transientStatusMessage()
        || (m_recordingEntryMorphActive && m_presentation.recordingIntentVisible())
        || !displayState().waveformHostVisible)
        return {};
    return pillRect().adjusted(10, 4, -10, -4);
}

QRect StatusOverlayView::waveformRect() const
{
    const QRectF design = waveformDesignRect();
    if (design.isEmpty())
        return {};
    // One pixel of margin for the antialiased edges of the bars.
    return designTransform().mapRect(design).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void StatusOverlayView::updateFrameTimer()
{
    const bool animate = m_isPresented && m_showProcessingView && isVisible() && !m_fixedTime;
    if (animate && !m_frameTimer.isActive())
        m_frameTimer.start();
    else if (!animate)
        m_frameTimer.stop();
}

double StatusOverlayView::animationTime() const
{
    if (m_fixedTime)
        return *m_fixedTime;
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

QTransform StatusOverlayView::designTransform() const
{
    const double scale = m_presentation.accessPresentationScale();
    QTransform transform;
    transform.translate(width() / 2.0, height());
    transform.scale(scale, scale);
    transform.translate(-designWidth / 2, -designHeight);
    return transform;
}

QRectF StatusOverlayView::pillRect() const
{
    const bool morph = m_recordingEntryMorphActive && m_presentation.recordingIntentVisible();
    const QSizeF size = (isCollapsedIdle() || morph) ? collapsedIdleBarSize : currentContentSize();
    const QPointF centre(designWidth / 2, rowBottom - rowHeight / 2);
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

QRectF StatusOverlayView::labelRect() const
{
    if (!displayState().showsRecordingModeLabel)
        return {};
    const QFontMetricsF metrics(pixelFont(11, QFont::Normal));
    const QString text
        = m_isDeleteConfirmationVisible ? tr("Confirm deletion?") : tr("Dictating with Murmelo");
    const double width = std::min(designWidth, metrics.horizontalAdvance(text) + 18);
    const double height = metrics.height() + 5;
    const double bottom = rowBottom - rowHeight - 1;
    return {designWidth / 2 - width / 2, bottom - height, width, height};
}

QList<QRectF> StatusOverlayView::drawnRects() const
{
    if (!m_isPresented)
        return {};
    const QTransform transform = designTransform();
    // The shadow and halo reach a little beyond the pill.
    QList<QRectF> rects {transform.mapRect(pillRect().adjusted(-3, -3, 3, 3))};
    if (const QRectF label = labelRect(); !label.isEmpty())
        rects << transform.mapRect(label.adjusted(-2, -2, 2, 2));
    return rects;
}

QList<std::pair<StatusOverlayView::Button, QRectF>> StatusOverlayView::visibleButtons() const
{
    QList<std::pair<Button, QRectF>> buttons;
    const double centreY = rowBottom - rowHeight / 2;
    auto row = [&](std::initializer_list<std::pair<Button, double>> items, double spacing) {
        double total = spacing * (items.size() - 1);
        for (const auto &item : items)
            total += item.second;
        double x = designWidth / 2 - total / 2;
        for (const auto &item : items) {
            buttons.append({item.first, QRectF(x, centreY - buttonSize / 2, item.second, buttonSize)});
            x += item.second + spacing;
        }
    };
    if (!isExpandedLayout()) {
        if (m_isHoveringIdle)
            row({{Button::record, buttonSize}, {Button::history, buttonSize}, {Button::handle, 9},
                    {Button::dictionary, buttonSize}, {Button::meeting, buttonSize}},
                8);
        return buttons;
    }
    const auto display = displayState();
    if (!display.recordingControlsVisible || m_showProcessingView)
        return buttons;
    if (m_isDeleteConfirmationVisible)
        row({{Button::confirm, buttonSize}, {Button::reject, buttonSize}}, 12);
    else
        row({{Button::finish, buttonSize}, {Button::pause, buttonSize}, {Button::remove, buttonSize}}, 12);
    return buttons;
}

QRectF StatusOverlayView::buttonRect(Button button) const
{
    for (const auto &[candidate, rect] : visibleButtons())
        if (candidate == button)
            return designTransform().mapRect(rect);
    return {};
}

StatusOverlayView::Button StatusOverlayView::buttonAt(const QPointF &designPoint) const
{
    for (const auto &[button, rect] : visibleButtons())
        if (rect.contains(designPoint))
            return button;
    return Button::none;
}

void StatusOverlayView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF design = designTransform().inverted().map(event->position());
    if (m_pressedButton == Button::handle || m_pillPressed) {
        const QPointF delta = event->globalPosition() - m_pressGlobal;
        const QSizeF translation(delta.x(), -delta.y());
        if (m_pressedButton == Button::handle || m_pillDragStarted || std::hypot(delta.x(), delta.y()) >= 4) {
            m_pillDragStarted = true;
            beginHandleDragIfNeeded();
            if (m_inputs.onDragChange)
                m_inputs.onDragChange(translation);
        }
        return;
    }
    const QPointF inRow(design.x() - (designWidth / 2 - rowWidth / 2), design.y() - (rowBottom - rowHeight));
    const bool inRowArea = QRectF(0, 0, rowWidth, rowHeight).contains(inRow);
    if (isExpandedLayout()) {
        if (inRowArea != m_recordingHoverActive)
            updateRecordingHover(inRowArea);
    } else {
        const QRectF zone = (m_isHoveringIdle || m_isDraggingHandle)
            ? openIdleMenuHoverZone(idleMenuContentSize)
            : QRectF(collapsedIdleHitOriginX, 0, collapsedIdleHitSize.width(), collapsedIdleHitSize.height());
        updateIdleHover(zone.contains(inRow));
    }
    setButtonHover(buttonAt(design));
}

void StatusOverlayView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF design = designTransform().inverted().map(event->position());
    m_pressedButton = buttonAt(design);
    m_pressGlobal = event->globalPosition();
    m_pillDragStarted = false;
    m_pillPressed = m_pressedButton == Button::none && isExpandedLayout() && pillRect().contains(design);
    if (m_pressedButton == Button::handle) {
        beginHandleDragIfNeeded();
        if (m_inputs.onDragChange)
            m_inputs.onDragChange(QSizeF(0, 0));
    }
}

void StatusOverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF delta = event->globalPosition() - m_pressGlobal;
    const Button pressed = std::exchange(m_pressedButton, Button::none);
    const bool pill = std::exchange(m_pillPressed, false);
    if (pressed == Button::handle || (pill && m_pillDragStarted)) {
        endHandleDrag(QSizeF(delta.x(), -delta.y()));
        return;
    }
    const QPointF design = designTransform().inverted().map(event->position());
    if (pressed != Button::none && buttonAt(design) == pressed)
        click(pressed);
}

void StatusOverlayView::leaveEvent(QEvent *)
{
    if (m_pressedButton == Button::handle || m_pillPressed)
        return;
    setButtonHover(Button::none);
    if (isExpandedLayout())
        updateRecordingHover(false);
    else
        updateIdleHover(false);
}

void StatusOverlayView::showEvent(QShowEvent *)
{
    updateGeometryState();
    if (m_presentation.isVisible())
        setPresented(true);
    updateFrameTimer();
}

void StatusOverlayView::hideEvent(QHideEvent *)
{
    disappear();
}

void StatusOverlayView::paintEvent(QPaintEvent *event)
{
    if (!m_isPresented)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(designTransform());
    const StatusOverlayPalette palette;
    // A level update repaints only the bars, far from the label: its text layout is skipped.
    if (displayState().showsRecordingModeLabel
        && designTransform()
               .mapRect(labelRect())
               .toAlignedRect()
               .adjusted(-2, -2, 2, 2)
               .intersects(event->rect()))
        paintLabel(painter);
    paintPill(painter, palette.theme);
}

void StatusOverlayView::paintLabel(QPainter &painter) const
{
    const StatusOverlayPalette palette;
    const QRectF rect = labelRect();
    const QPainterPath path = capsule(rect);
    painter.fillPath(path, palette.material());
    painter.fillPath(path, palette.pillTint());
    painter.setPen(QPen(palette.border(), 0.6));
    painter.drawPath(capsule(rect.adjusted(0.3, 0.3, -0.3, -0.3)));
    painter.setPen(palette.idleForeground());
    painter.setFont(pixelFont(11, QFont::Normal));
    painter.drawText(rect, Qt::AlignCenter,
        m_isDeleteConfirmationVisible ? tr("Confirm deletion?") : tr("Dictating with Murmelo"));
}

void StatusOverlayView::paintPill(QPainter &painter, const MurmeloTheme &theme) const
{
    const StatusOverlayPalette palette;
    const bool collapsed = isCollapsedIdle();
    const bool morph = m_recordingEntryMorphActive && m_presentation.recordingIntentVisible();
    const bool chrome = !collapsed || morph;
    const bool expanded = isExpandedLayout();
    const QRectF pill = pillRect();
    const QPainterPath path = capsule(pill);

    // Halo behind the pill while processing.
    if (m_showProcessingView && m_processingLoaderOpacity > 0.01) {
        const double p = pulse(animationTime());
        const double grow = 1.04 + 0.07 * p;
        QColor glow = theme.accentPrimary.color();
        const QPointF centre = pill.center();
        for (int ring = 3; ring >= 1; --ring) {
            const double spread = (14 + 8 * p) * ring / 6.0;
            glow.setAlphaF(float(0.2 * (0.55 + 0.3 * p) / ring));
            QRectF r(0, 0, pill.width() * grow + spread, pill.height() * grow + spread);
            r.moveCenter(centre);
            painter.fillPath(capsule(r), glow);
        }
    }

    // Shadow, approximated by a few widening translucent capsules.
    const double shadowOpacity = collapsed ? 0.3 : 0.4;
    const double radius = collapsed ? 2 : (expanded ? 14 : 10);
    const double dy = collapsed ? 0.5 : (expanded ? 4 : 2);
    for (int i = 1; i <= 3; ++i) {
        const double spread = radius * i / 6.0;
        painter.fillPath(capsule(pill.adjusted(-spread, -spread + dy, spread, spread + dy)),
            StatusOverlayPalette::black(shadowOpacity / 6));
    }

    if (chrome) {
        painter.fillPath(path, palette.material());
        painter.fillPath(path, palette.pillTint());
        if (m_showProcessingView) {
            QColor tint = theme.accentPrimary.color();
            tint.setAlphaF(float(m_processingLoaderOpacity * 0.3));
            painter.fillPath(path, tint);
        }
        painter.setPen(QPen(palette.border(), 0.6));
        painter.drawPath(capsule(pill.adjusted(0.3, 0.3, -0.3, -0.3)));
    } else {
        painter.fillPath(path, palette.collapsedBar());
    }
    if (collapsed || morph)
        return;

    painter.save();
    painter.setClipPath(path);
    const auto &message = m_presentation.transientStatusMessage();
    if (message) {
        painter.setPen(theme.textPrimary.color());
        QFont font = pixelFont(12, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(*message) > pill.width() - 8)
            font.setPixelSize(std::max(1, int(std::lround(12 * 0.85))));
        painter.setFont(font);
        painter.drawText(pill, Qt::AlignCenter,
            QFontMetricsF(font).elidedText(*message, Qt::ElideRight, pill.width() - 8));
    } else if (expanded) {
        paintExpanded(painter, pill, theme);
    } else if (m_isHoveringIdle && m_idleMenuIconsVisible) {
        paintIdleMenu(painter, pill);
    }
    painter.restore();
}

void StatusOverlayView::paintIdleMenu(QPainter &painter, const QRectF &) const
{
    const StatusOverlayPalette palette;
    for (const auto &[button, rect] : visibleButtons())
        paintButton(painter, button, rect, palette.theme);
}

void StatusOverlayView::paintExpanded(QPainter &painter, const QRectF &pill, const MurmeloTheme &theme) const
{
    const auto display = displayState();
    if (display.waveformHostVisible)
        paintWaveform(painter, waveformDesignRect(), theme);
    if (m_showProcessingView)
        paintLoader(painter, pill, theme);
    else if (display.recordingControlsVisible)
        for (const auto &[button, rect] : visibleButtons())
            paintButton(painter, button, rect, theme);
}

void StatusOverlayView::paintWaveform(QPainter &painter, const QRectF &area, const MurmeloTheme &theme) const
{
    const auto visual = displayState().waveformVisualState;
    const QColor colour = visual == WaveformVisualState::warning ? theme.accentWarning.color()
                                                                 : StatusOverlayPalette::white(0.92);
    const double displayed = StatusOverlayWaveformPower::displayedPower(m_wavePower, m_waveMinimumPower);
    // A plain level painter: a row of rounded bars whose heights follow the displayed
    // power, tallest in the middle.
    constexpr int bars = 9;
    const double gap = 2.2;
    const double barWidth = (area.width() - gap * (bars - 1)) / bars;
    for (int i = 0; i < bars; ++i) {
        const double shape = 1.0 - std::abs(i - (bars - 1) / 2.0) / ((bars - 1) / 2.0 + 1.5);
        const double height = std::max(2.0, area.height() * displayed * shape * 1.2);
        const double clamped = std::min(height, area.height());
        QRectF bar(area.x() + i * (barWidth + gap), area.center().y() - clamped / 2, barWidth, clamped);
        painter.fillPath(capsule(bar), colour);
    }
}

void StatusOverlayView::paintLoader(QPainter &painter, const QRectF &pill, const MurmeloTheme &theme) const
{
    painter.save();
    painter.setOpacity(m_processingLoaderOpacity);
    const QPointF centre = pill.center();
    const double offset = dotOffset(animationTime());
    QColor track = theme.accentPrimary.color();
    track.setAlphaF(0.2f);
    painter.fillPath(capsule(QRectF(centre.x() - 17, centre.y() - 1.5, 34, 3)), track);
    QColor glow = theme.accentPrimary.color();
    glow.setAlphaF(0.46f / 3);
    for (int i = 3; i >= 1; --i)
        painter.setBrush(glow), painter.setPen(Qt::NoPen),
            painter.drawEllipse(QPointF(centre.x() + offset, centre.y()), 2.75 + i * 1.3, 2.75 + i * 1.3);
    painter.setBrush(theme.accentPrimary.color());
    painter.drawEllipse(QPointF(centre.x() + offset, centre.y()), 2.75, 2.75);
    QColor trailing = theme.textPrimary.color();
    trailing.setAlphaF(0.48f);
    painter.setBrush(trailing);
    painter.drawEllipse(QPointF(centre.x() - 0.58 * offset, centre.y()), 1.6, 1.6);
    painter.restore();
}

void StatusOverlayView::paintButton(
    QPainter &painter, Button button, const QRectF &rect, const MurmeloTheme &theme) const
{
    const StatusOverlayPalette palette;
    auto *dictation = m_inputs.dictation.data();
    const bool paused = dictation && dictation->state() == TranscriptionState::Kind::pausedRecording;
    const bool disabled
        = button == Button::pause && !paused && !(dictation && dictation->canPauseRecording());
    const bool hovered = !disabled && m_hoveredButton == button;
    painter.save();
    painter.setOpacity(disabled ? 0.34 : (hovered ? 1.0 : 0.92));
    const QPointF c = rect.center();
    painter.translate(c);
    const double scale = hovered ? 1.1 : 1.0;
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);

    if (button == Button::handle) {
        const bool highlighted = m_isDraggingHandle || m_handleHoverActive;
        const double d = highlighted ? 2.2 : 1.8;
        painter.setBrush(palette.dragHandle(highlighted));
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(0, i * (d + 2.5)), d / 2, d / 2);
        painter.restore();
        return;
    }
    if (button == Button::record) {
        QRadialGradient gradient(QPointF(0, 0), 6);
        gradient.setColorAt(0, palette.recordDotInner());
        gradient.setColorAt(1, palette.recordDotOuter());
        QColor glow = palette.recordDotOuter();
        glow.setAlphaF(0.25f);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(0, 0), 5.8, 5.8);
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(0, 0), 4.25, 4.25);
        painter.restore();
        return;
    }

    QColor accent = palette.idleForeground();
    if (button == Button::finish || button == Button::confirm)
        accent = theme.accentPrimary.color();
    else if (button == Button::remove)
        accent = palette.destructiveAccent();
    else if (button == Button::meeting && dictation && dictation->isMeetingRecordingActive())
        accent = palette.destructiveAccent();
    if (disabled)
        accent.setAlphaF(accent.alphaF() * 0.32f);
    const QPen stroke(accent, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    // Glyphs drawn as paths, about 10.5 points tall.
    switch (button) {
    case Button::finish:
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(-4, -4, 8, 8), 1.5, 1.5);
        break;
    case Button::pause:
        painter.setBrush(accent);
        if (paused) {
            QPainterPath play;
            play.moveTo(-3, -4.5);
            play.lineTo(4.5, 0);
            play.lineTo(-3, 4.5);
            play.closeSubpath();
            painter.drawPath(play);
        } else {
            painter.drawRoundedRect(QRectF(-4, -4.5, 2.8, 9), 1, 1);
            painter.drawRoundedRect(QRectF(1.2, -4.5, 2.8, 9), 1, 1);
        }
        break;
    case Button::remove: {
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(-4.5, -3), QPointF(4.5, -3));
        painter.drawLine(QPointF(-1.5, -4.8), QPointF(1.5, -4.8));
        QPainterPath bin;
        bin.moveTo(-3.5, -3);
        bin.lineTo(-2.8, 4.8);
        bin.lineTo(2.8, 4.8);
        bin.lineTo(3.5, -3);
        painter.drawPath(bin);
        break;
    }
    case Button::confirm: {
        painter.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath check;
        check.moveTo(-4, 0.3);
        check.lineTo(-1.2, 3.2);
        check.lineTo(4.2, -3.4);
        painter.drawPath(check);
        break;
    }
    case Button::reject:
        painter.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(-3.5, -3.5), QPointF(3.5, 3.5));
        painter.drawLine(QPointF(-3.5, 3.5), QPointF(3.5, -3.5));
        break;
    case Button::history:
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(-4.8, -4.8, 9.6, 9.6), 100 * 16, 290 * 16);
        painter.drawLine(QPointF(0, -2.6), QPointF(0, 0.2));
        painter.drawLine(QPointF(0, 0.2), QPointF(2, 1.6));
        painter.drawLine(QPointF(-4.8, -3.6), QPointF(-4.2, -0.9));
        break;
    case Button::dictionary:
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(-3.8, -4.8, 7.6, 9.6), 1.2, 1.2);
        painter.drawLine(QPointF(-2, -4.8), QPointF(-2, 4.8));
        break;
    case Button::meeting:
        painter.setBrush(accent);
        painter.drawEllipse(QPointF(-2.2, -1.8), 1.9, 1.9);
        painter.drawEllipse(QPointF(2.4, -1.8), 1.9, 1.9);
        painter.drawPie(QRectF(-5.4, 0.9, 6.4, 6.4), 0, 180 * 16);
        painter.drawPie(QRectF(-0.8, 0.9, 6.4, 6.4), 0, 180 * 16);
        break;
    default:
        break;
    }
    painter.restore();
}

} // namespace murmelo
