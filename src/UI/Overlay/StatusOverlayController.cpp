#include "UI/Overlay/StatusOverlayController.h"

#include "Platform/linux/X11OverlayWindow.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Analytics/ErrorReporting/SentryService.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Settings/SettingsManager.h"
#include "Support/Logger.h"
#include "Support/ThrottleGate.h"
#include "UI/Overlay/StatusOverlayDictation.h"
#include "UI/Overlay/StatusOverlayPanel.h"
#include "UI/Overlay/StatusOverlayView.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include <chrono>
#include <cmath>

namespace murmelo {

namespace P = StatusOverlayPlacement;
using Reason = StatusOverlayClampReportingReason;

QPointer<QScreen> StatusOverlayController::s_activeDragScreenID;

namespace {

bool reportsClamping(Reason reason)
{
    return reason == Reason::initialShow || reason == Reason::steadyStateUpdate;
}

Reason reasonFromRefresh(const QString &reason)
{
    if (reason == QLatin1String("screen_params_changed"))
        return Reason::screenParametersChanged;
    if (reason == QLatin1String("active_space_changed"))
        return Reason::activeSpaceChanged;
    return Reason::steadyStateUpdate;
}

QString safeText(const QString &text)
{
    const QString sanitized = SentryService::sanitizedString(text).left(64);
    return sanitized.isEmpty() ? QStringLiteral("unknown") : sanitized;
}

void reportWarning(const QString &code, const QString &message, const QString &operation,
    AnalyticsProperties properties, const char *function)
{
    TrackedErrorArgs args;
    args.code = code;
    args.message = message;
    args.operation = operation;
    args.surface = QStringLiteral("status_overlay");
    args.severity = TrackedError::Severity::warning;
    args.retryable = true;
    args.extraProperties = std::move(properties);
    ErrorReporter::report(TrackedError::ui(args), std::nullopt, ReportLogging::log, function);
}

} // namespace

StatusOverlayController::StatusOverlayController(QObject *parent)
    : StatusOverlayController(Dependencies {}, parent)
{
}

StatusOverlayController::StatusOverlayController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_settings(m_deps.settings ? *m_deps.settings : SettingsManager::shared())
    , m_currentStyle(m_settings.recordingOverlayStyle())
{
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &StatusOverlayController::runDueRefresh);
    m_transientStatusTimer.setSingleShot(true);
    m_transientStatusTimer.setInterval(2000);
    connect(&m_transientStatusTimer, &QTimer::timeout, this, [this] {
        m_presentation.setTransientStatusMessage(std::nullopt);
        if (!m_settings.showPersistentOverlay() && !m_presentation.recordingIntentVisible()
            && !m_presentation.showProcessingIndicator())
            hide();
    });
    installSubscriptions();

    auto screenChanged = [this] { scheduleOverlayRefresh(QStringLiteral("screen_params_changed")); };
    auto watchScreen = [this, screenChanged](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, screenChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, screenChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [screenChanged, watchScreen](QScreen *screen) {
        watchScreen(screen);
        screenChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this, screenChanged](QScreen *screen) {
        // A removed screen's panel must not outlive the screen object it is keyed by.
        if (auto it = m_hosts.find(screen); it != m_hosts.end()) {
            if (m_activeDragContext && m_activeDragContext->screenID == screen)
                cancelActiveDrag(QStringLiteral("drag_screen_removed"), true, true);
            it->second.panel->orderOut();
            m_hosts.erase(it);
        }
        screenChanged();
    });
    m_desktopWatcher = new X11CurrentDesktopWatcher(this);
    connect(m_desktopWatcher, &X11CurrentDesktopWatcher::currentDesktopChanged, this,
        &StatusOverlayController::handleActiveSpaceChange);
}

StatusOverlayController::~StatusOverlayController()
{
    if (m_activeDragContext)
        s_activeDragScreenID = nullptr;
}

// --- Coordinates --------------------------------------------------------------------

double StatusOverlayController::primaryHeight()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

QRectF StatusOverlayController::screenFrame(const QScreen *screen)
{
    return P::fromQt(screen->geometry(), primaryHeight());
}

QRectF StatusOverlayController::visibleFrame(const QScreen *screen)
{
    return P::fromQt(screen->availableGeometry(), primaryHeight());
}

QRectF StatusOverlayController::windowFrame(const QWidget &window)
{
    return P::fromQt(window.geometry(), primaryHeight());
}

void StatusOverlayController::setWindowFrame(QWidget &window, const QRectF &yUpFrame)
{
    const QRectF qt = P::toQt(yUpFrame, primaryHeight());
    window.setGeometry(QRect(int(std::floor(qt.x())), int(std::floor(qt.y())), int(std::lround(qt.width())),
        int(std::lround(qt.height()))));
}

QPointF StatusOverlayController::pointer() const
{
    const QPoint qt = m_deps.pointerLocation ? m_deps.pointerLocation() : QCursor::pos();
    return P::pointFromQt(qt, primaryHeight());
}

double StatusOverlayController::now() const
{
    if (m_deps.monotonicSeconds)
        return m_deps.monotonicSeconds();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --- Showing and hiding -------------------------------------------------------------

void StatusOverlayController::show(StatusOverlayDictation *dictation, Reason reason)
{
    m_currentStyle = m_settings.recordingOverlayStyle();
    m_activeDictation = dictation;
    if (m_currentStyle == RecordingOverlayStyle::hidden) {
        Logger::debug(QStringLiteral("Status overlay suppressed (hidden style)"), LogCategory::ui);
        hideAllHosts();
        return;
    }
    m_presentation.setIsVisible(true);
    const QList<QScreen *> screens = targetScreens();
    if (screens.isEmpty()) {
        reportWarning(QStringLiteral("status_overlay_missing_screen"),
            QStringLiteral("Status overlay show requested without an available screen"),
            QStringLiteral("show_overlay"), {}, "show(transcriptionManager:clampReportingReason:)");
        return;
    }
    synchronizeHosts(screens);
    QPointer<StatusOverlayController> self(this);
    for (QScreen *screen : screens) {
        auto it = m_hosts.find(screen);
        if (it == m_hosts.end())
            continue;
        Host &host = it->second;
        StatusOverlayView::Inputs inputs;
        inputs.dictation = dictation;
        inputs.onMeetingRecordingAction = [self] {
            if (self && self->onMeetingRecordingAction)
                self->onMeetingRecordingAction();
        };
        inputs.onDragStart = [self, screen] {
            if (self)
                self->beginDrag(screen);
        };
        inputs.onDragChange = [self, screen](QSizeF t) {
            if (self)
                self->updateDrag(screen, t);
        };
        inputs.onDragEnd = [self, screen](QSizeF t) {
            if (self)
                self->endDrag(screen, t);
        };
        host.view->setInputs(std::move(inputs));
        host.panel->hostingView()->setInteractiveBounds(m_presentation.interactiveBounds());
        applyContentSize(*host.panel);
        applyPlacement(*host.panel, screen, reason);
        if (!host.panel->isVisible()) {
            updateCollectionBehavior(*host.panel, true);
            host.panel->orderFrontRegardless();
        }
    }
    postOverlayAnchorDidChange();
}

void StatusOverlayController::hide()
{
    cancelActiveDrag(QStringLiteral("hide"), false, false);
    hideAllHosts();
    m_presentation.setShowProcessingIndicator(false);
    m_presentation.setRecordingIntentVisible(false);
    m_presentation.setTransientStatusMessage(std::nullopt);
    m_transientStatusTimer.stop();
    m_presentation.setIsVisible(false);
    m_activeDictation = nullptr;
    postOverlayAnchorDidChange();
}

void StatusOverlayController::showRecordingIntent(StatusOverlayDictation *dictation)
{
    m_presentation.setShowProcessingIndicator(false);
    m_presentation.setRecordingIntentVisible(true);
    show(dictation, Reason::initialShow);
}

void StatusOverlayController::resetIndicatorFlags()
{
    m_presentation.setShowProcessingIndicator(false);
    m_presentation.setRecordingIntentVisible(false);
}

void StatusOverlayController::hideAllHosts()
{
    for (auto &[screen, host] : m_hosts)
        host.panel->orderOut();
}

bool StatusOverlayController::isSomePanelVisible() const
{
    for (const auto &[screen, host] : m_hosts)
        if (host.panel->isVisible())
            return true;
    return false;
}

QList<StatusOverlayPanel *> StatusOverlayController::panels() const
{
    QList<StatusOverlayPanel *> result;
    for (const auto &[screen, host] : m_hosts)
        result << host.panel.get();
    return result;
}

StatusOverlayPanel *StatusOverlayController::panelFor(QScreen *screen) const
{
    auto it = m_hosts.find(screen);
    return it == m_hosts.end() ? nullptr : it->second.panel.get();
}

StatusOverlayView *StatusOverlayController::viewFor(QScreen *screen) const
{
    auto it = m_hosts.find(screen);
    return it == m_hosts.end() ? nullptr : it->second.view;
}

// --- Screens and hosts --------------------------------------------------------------

QList<QScreen *> StatusOverlayController::targetScreens() const
{
    if (m_settings.showRecordingOverlayOnAllScreens())
        return QGuiApplication::screens();
    const QWidget *window = m_hosts.empty() ? nullptr : m_hosts.begin()->second.panel.get();
    QScreen *screen = resolvedScreen(window);
    return screen ? QList<QScreen *> {screen} : QList<QScreen *> {};
}

QScreen *StatusOverlayController::resolvedScreen(const QWidget *window) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (window) {
        for (const auto &[screen, host] : m_hosts)
            if (host.panel.get() == window && host.screen && screens.contains(host.screen.data()))
                return host.screen;
    }
    const QPoint qtPointer = P::pointToQt(pointer(), primaryHeight()).toPoint();
    for (QScreen *screen : screens)
        if (screen->geometry().contains(qtPointer))
            return screen;
    if (QGuiApplication::primaryScreen())
        return QGuiApplication::primaryScreen();
    return screens.isEmpty() ? nullptr : screens.first();
}

void StatusOverlayController::synchronizeHosts(const QList<QScreen *> &screens)
{
    if (m_activeDragContext && !screens.contains(m_activeDragContext->screenID))
        cancelActiveDrag(QStringLiteral("drag_screen_removed"), true, true);
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        if (!screens.contains(it->first)) {
            it->second.panel->orderOut();
            it->second.panel->detachHostingView();
            it = m_hosts.erase(it);
        } else {
            ++it;
        }
    }
    for (QScreen *screen : screens)
        if (!m_hosts.count(screen))
            makeHost(screen);
}

StatusOverlayController::Host &StatusOverlayController::makeHost(QScreen *screen)
{
    Host host;
    host.screen = screen;
    host.panel = std::make_unique<StatusOverlayPanel>(m_presentation.desiredWindowSize().toSize());
    host.view = new StatusOverlayView(m_presentation, m_settings);
    auto *hosting = new StatusOverlayHostingView(host.view);
    hosting->setInteractiveBounds(m_presentation.interactiveBounds());
    host.panel->setHostingView(hosting);
    return m_hosts.emplace(screen, std::move(host)).first->second;
}

void StatusOverlayController::applyContentSize(StatusOverlayPanel &panel) const
{
    if (m_currentStyle == RecordingOverlayStyle::hidden)
        return;
    const QSize size = m_presentation.desiredWindowSize().toSize();
    if (panel.size() != size)
        panel.resize(size);
}

void StatusOverlayController::realignVisibleHosts(Reason reason)
{
    const QList<QScreen *> connected = QGuiApplication::screens();
    for (auto &[screen, host] : m_hosts) {
        if (!host.panel->isVisible())
            continue;
        applyContentSize(*host.panel);
        QScreen *target = connected.contains(screen) ? screen : resolvedScreen(host.panel.get());
        if (target)
            applyPlacement(*host.panel, target, reason);
    }
    postOverlayAnchorDidChange();
}

void StatusOverlayController::updateCollectionBehavior(StatusOverlayPanel &panel, bool force)
{
    if (!force && !panel.isVisible())
        return;
    const double current = now();
    const bool reattach = force || !m_lastForcedSpaceReattach
        || current - *m_lastForcedSpaceReattach >= forcedSpaceReattachInterval;
    if (reattach) {
        // Override-redirect windows are on every desktop; the re-attachment is re-applying
        // the window configuration and raising the panel over whatever was stacked above.
        m_lastForcedSpaceReattach = current;
        if (QScreen *screen = resolvedScreen(&panel))
            applyPlacement(panel, screen, Reason::steadyStateUpdate);
    }
    panel.applyWindowConfiguration();
    if (panel.isVisible())
        panel.orderFrontRegardless();
}

// --- Placement ----------------------------------------------------------------------

QSizeF StatusOverlayController::effectiveOverlayOffset() const
{
    return m_transientOverlayOffset ? *m_transientOverlayOffset : m_settings.recordingOverlayOffset();
}

StatusOverlayResolvedPlacement StatusOverlayController::resolvedPlacement(QScreen *screen) const
{
    return P::resolve(visibleFrame(screen), screenFrame(screen), 0, m_presentation.desiredWindowSize(),
        StatusOverlayLayout::bottomMargin, effectiveOverlayOffset());
}

void StatusOverlayController::applyPlacement(StatusOverlayPanel &panel, QScreen *screen, Reason reason)
{
    if (m_currentStyle == RecordingOverlayStyle::hidden || !screen)
        return;
    const StatusOverlayResolvedPlacement resolved = resolvedPlacement(screen);
    reconcilePersistedOffsetIfNeeded(resolved, screen, reason);
    const QRectF current = windowFrame(panel);
    const QRectF &target = resolved.frame;
    if (std::abs(current.x() - target.x()) > realignmentTolerance
        || std::abs(current.y() - target.y()) > realignmentTolerance
        || std::abs(current.width() - target.width()) > realignmentTolerance
        || std::abs(current.height() - target.height()) > realignmentTolerance)
        setWindowFrame(panel, target);
}

void StatusOverlayController::reconcilePersistedOffsetIfNeeded(
    const StatusOverlayResolvedPlacement &resolved, QScreen *screen, Reason reason)
{
    if (m_activeDragContext || m_settings.showRecordingOverlayOnAllScreens() || !resolved.didClamp)
        return;
    const QSizeF requested = m_settings.recordingOverlayOffset();
    const QSizeF effective = resolved.effectiveOffset;
    if (std::abs(requested.width() - effective.width()) <= realignmentTolerance
        && std::abs(requested.height() - effective.height()) <= realignmentTolerance)
        return;
    if (reportsClamping(reason)) {
        auto number = [](double v) { return QString::asprintf("%.2f", v); };
        reportWarning(QStringLiteral("status_overlay_offset_clamped"),
            QStringLiteral("Status overlay position was clamped back into the visible screen bounds"),
            QStringLiteral("reconcile_overlay_offset"),
            {{QStringLiteral("screen"), safeText(screen->name())},
                {QStringLiteral("requested_x"), number(requested.width())},
                {QStringLiteral("requested_y"), number(requested.height())},
                {QStringLiteral("resolved_x"), number(effective.width())},
                {QStringLiteral("resolved_y"), number(effective.height())}},
            "reconcilePersistedOffsetIfNeeded(_:screen:clampReportingReason:)");
    }
    m_settings.setRecordingOverlayOffset(effective);
}

// --- Dragging -----------------------------------------------------------------------

void StatusOverlayController::beginDrag(QScreen *screenID)
{
    if (m_currentStyle == RecordingOverlayStyle::hidden)
        return;
    auto it = m_hosts.find(screenID);
    QScreen *screen = nullptr;
    if (it != m_hosts.end())
        screen = QGuiApplication::screens().contains(screenID) ? screenID
                                                               : resolvedScreen(it->second.panel.get());
    if (it == m_hosts.end() || !screen) {
        cancelActiveDrag(QStringLiteral("drag_begin_missing_screen"), true, true);
        return;
    }
    m_activeDragContext = ActiveDragContext {screenID, windowFrame(*it->second.panel), pointer(), false};
    m_transientOverlayOffset = m_settings.recordingOverlayOffset();
    s_activeDragScreenID = screenID;
    m_resetTarget.show(screen->geometry(), false);
    postOverlayAnchorDidChange();
}

void StatusOverlayController::updateDrag(QScreen *screenID, QSizeF)
{
    auto it = m_hosts.find(screenID);
    const bool screenConnected = QGuiApplication::screens().contains(screenID);
    if (!m_activeDragContext || m_activeDragContext->screenID != screenID || it == m_hosts.end()
        || !screenConnected) {
        cancelActiveDrag(QStringLiteral("drag_update_missing_context"), true, true);
        return;
    }
    ActiveDragContext &context = *m_activeDragContext;
    const QSizeF movement = P::translation(context.startMouseLocation, pointer());
    const QRectF proposed = context.startFrame.translated(movement.width(), movement.height());
    const QRectF frame = P::clamp(proposed, screenFrame(screenID));
    const QRectF defaultFrame = P::defaultFrame(
        visibleFrame(screenID), 0, context.startFrame.size(), StatusOverlayLayout::bottomMargin);
    m_transientOverlayOffset = P::offset(defaultFrame, frame);
    setWindowFrame(*it->second.panel, frame);
    mirrorDragToOtherScreens(screenID);
    postOverlayAnchorDidChange();
    const bool armed = P::isResetTargetHit(frame, P::resetTargetFrame(visibleFrame(screenID)));
    context.isResetArmed = armed;
    m_resetTarget.show(screenID->geometry(), armed);
}

void StatusOverlayController::endDrag(QScreen *screenID, QSizeF translation)
{
    updateDrag(screenID, translation);
    if (!m_activeDragContext || m_activeDragContext->screenID != screenID)
        return;
    const QSizeF newOffset = m_activeDragContext->isResetArmed ? QSizeF(0, 0) : effectiveOverlayOffset();
    m_transientOverlayOffset.reset();
    m_activeDragContext.reset();
    s_activeDragScreenID = nullptr;
    m_resetTarget.hide();
    m_settings.setRecordingOverlayOffset(newOffset);
    realignVisibleHosts(Reason::steadyStateUpdate);
}

void StatusOverlayController::cancelActiveDrag(
    const QString &reason, bool resetToDefault, bool reportUnexpected)
{
    if (!m_activeDragContext && !m_transientOverlayOffset && !s_activeDragScreenID)
        return;
    if (reportUnexpected)
        reportWarning(QStringLiteral("status_overlay_drag_cancelled"),
            QStringLiteral("Status overlay drag state was cancelled unexpectedly"),
            QStringLiteral("cancel_drag"), {{QStringLiteral("reason"), safeText(reason)}},
            "cancelActiveDrag(reason:resetToDefault:reportUnexpected:)");
    m_transientOverlayOffset.reset();
    m_activeDragContext.reset();
    s_activeDragScreenID = nullptr;
    m_resetTarget.hide();
    if (resetToDefault)
        m_settings.setRecordingOverlayOffset(QSizeF(0, 0));
    postOverlayAnchorDidChange();
}

void StatusOverlayController::mirrorDragToOtherScreens(QScreen *from)
{
    if (!m_settings.showRecordingOverlayOnAllScreens())
        return;
    const QList<QScreen *> connected = QGuiApplication::screens();
    for (auto &[screen, host] : m_hosts) {
        if (screen == from || !host.panel->isVisible())
            continue;
        QScreen *target = connected.contains(screen) ? screen : resolvedScreen(host.panel.get());
        if (!target)
            continue;
        const auto resolved = P::resolve(visibleFrame(target), screenFrame(target), 0,
            windowFrame(*host.panel).size(), StatusOverlayLayout::bottomMargin, effectiveOverlayOffset());
        setWindowFrame(*host.panel, resolved.frame);
    }
}

// --- Anchor -------------------------------------------------------------------------

std::optional<StatusOverlayController::Anchor> StatusOverlayController::currentOverlayAnchor()
{
    QList<QWidget *> overlays;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible()
            && window->objectName() == QLatin1String(StatusOverlayPanel::windowIdentifier))
            overlays << window;
    auto screenOf = [](QWidget *window) { return window->screen(); };
    if (s_activeDragScreenID) {
        for (QWidget *window : overlays)
            if (screenOf(window) == s_activeDragScreenID)
                return Anchor {screenOf(window), windowFrame(*window)};
    }
    QScreen *pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    if (!pointerScreen)
        pointerScreen = QGuiApplication::primaryScreen();
    QList<QScreen *> overlayScreens;
    for (QWidget *window : overlays)
        if (screenOf(window))
            overlayScreens << screenOf(window);
    const auto chosen
        = P::preferredScreenID<QScreen *>(SettingsManager::shared().showRecordingOverlayOnAllScreens(),
            pointerScreen ? std::optional<QScreen *>(pointerScreen) : std::nullopt, overlayScreens);
    if (chosen) {
        for (QWidget *window : overlays)
            if (screenOf(window) == *chosen)
                return Anchor {*chosen, windowFrame(*window)};
    }
    if (!pointerScreen)
        return std::nullopt;
    return Anchor {pointerScreen,
        P::defaultFrame(visibleFrame(pointerScreen), 0, StatusOverlayLayout::windowSize(1.0),
            StatusOverlayLayout::bottomMargin)};
}

// --- Refresh ------------------------------------------------------------------------

void StatusOverlayController::scheduleOverlayRefresh(const QString &reason)
{
    if (ThrottleGate::shouldProceed(QStringLiteral("Murmelo_Breadcrumb_OverlayRefresh"), 120))
        SentryService::shared().addBreadcrumb(QStringLiteral("status_overlay"),
            QStringLiteral("overlay_refresh_scheduled"), CrashReportLevel::info,
            {{QStringLiteral("reason"), reason}});
    const double current = now();
    const double due = m_refresh.request(current, reason);
    m_refreshTimer.start(std::max(0, int(std::ceil((due - current) * 1000))));
}

void StatusOverlayController::runDueRefresh()
{
    if (auto reason = m_refresh.fire(std::max(now(), m_refresh.due().value_or(0))))
        refreshOverlay(*reason);
}

void StatusOverlayController::refreshOverlay(const QString &reason)
{
    if (!isSomePanelVisible())
        return;
    const Reason clamp = reasonFromRefresh(reason);
    if (m_presentation.isVisible() && m_activeDictation) {
        show(m_activeDictation, clamp);
        for (auto &[screen, host] : m_hosts)
            updateCollectionBehavior(*host.panel, false);
        return;
    }
    const QList<QScreen *> screens = targetScreens();
    if (screens.isEmpty())
        return;
    synchronizeHosts(screens);
    realignVisibleHosts(clamp);
    for (auto &[screen, host] : m_hosts)
        updateCollectionBehavior(*host.panel, false);
}

void StatusOverlayController::handleActiveSpaceChange()
{
    const double current = now();
    if (m_lastSpaceChangeAt && current - *m_lastSpaceChangeAt < activeSpaceDebounceInterval)
        return;
    m_lastSpaceChangeAt = current;
    scheduleOverlayRefresh(QStringLiteral("active_space_changed"));
}

// --- Observations -------------------------------------------------------------------

bool StatusOverlayController::isLiveDictation() const
{
    return m_activeDictation && m_activeDictation->isLiveDictation();
}

void StatusOverlayController::installSubscriptions()
{
    // Deliveries run on a later pass of the event loop, so reactions see the new value.
    QPointer<StatusOverlayController> self(this);
    auto later = [self](auto function) {
        QTimer::singleShot(0, self.data(), [self, function] {
            if (self)
                function(*self);
        });
    };
    m_styleSubscription = m_settings.recordingOverlayStylePublisher().subscribe(
        [later](RecordingOverlayStyle style) { later([style](auto &c) { c.handleStyleChange(style); }); });
    m_placementSubscription = m_settings.showRecordingOverlayOnAllScreensPublisher().subscribe(
        [later](bool) { later([](auto &c) { c.handlePlacementChange(); }); });
    m_offsetSubscription
        = m_settings.recordingOverlayOffsetPublisher().subscribe([self, later](const QSizeF &offset) {
              if (!self || self->m_lastOffset == offset)
                  return;
              self->m_lastOffset = offset;
              later([](auto &c) { c.handleOverlayOffsetChange(); });
          });
    m_recordingModeSubscription = m_settings.recordingModeEnabledPublisher().subscribe(
        [later](bool) { later([](auto &c) { c.handleRecordingModeChange(); }); });
    m_scaleSubscription
        = m_settings.ugcCreatorOverlayScaleEnabledPublisher().subscribe([self, later](bool enabled) {
              if (!self)
                  return;
              const std::pair<double, bool> pair {StatusOverlayLayout::overlayScale(enabled),
                  self->m_presentation.usesComplimentaryRecordingPresentation()};
              if (self->m_lastAccessPresentation == pair)
                  return;
              self->m_lastAccessPresentation = pair;
              later([pair](auto &c) {
                  c.m_presentation.setAccessPresentationScale(pair.first);
                  c.m_presentation.setUsesComplimentaryRecordingPresentation(pair.second);
              });
          });
    connect(&m_presentation, &StatusOverlayPresentationState::desiredWindowSizeChanged, this,
        [this](QSizeF size) {
            if (m_lastDesiredSize == size)
                return;
            m_lastDesiredSize = size;
            QTimer::singleShot(0, this, [this] {
                if (!m_activeDragContext && m_currentStyle != RecordingOverlayStyle::hidden
                    && isSomePanelVisible())
                    realignVisibleHosts(Reason::steadyStateUpdate);
            });
        });
    connect(&m_presentation, &StatusOverlayPresentationState::interactiveBoundsChanged, this,
        [this](const std::optional<QRectF> &bounds) {
            if (m_lastInteractiveBounds == bounds)
                return;
            m_lastInteractiveBounds = bounds;
            for (auto &[screen, host] : m_hosts)
                host.panel->hostingView()->setInteractiveBounds(bounds);
        });
}

void StatusOverlayController::handleStyleChange(RecordingOverlayStyle style)
{
    m_currentStyle = style;
    if (style == RecordingOverlayStyle::hidden) {
        cancelActiveDrag(QStringLiteral("style_hidden"), false, false);
        m_presentation.setRecordingIntentVisible(false);
        m_presentation.setIsVisible(false);
        hideAllHosts();
        postOverlayAnchorDidChange();
        return;
    }
    if (isLiveDictation())
        show(m_activeDictation, Reason::initialShow);
    else if (isSomePanelVisible())
        realignVisibleHosts(Reason::steadyStateUpdate);
}

void StatusOverlayController::handlePlacementChange()
{
    if (m_activeDragContext)
        cancelActiveDrag(QStringLiteral("overlay_placement_change"), false, false);
    if (m_currentStyle == RecordingOverlayStyle::hidden)
        return;
    if (isLiveDictation())
        show(m_activeDictation, Reason::initialShow);
    else if (isSomePanelVisible())
        scheduleOverlayRefresh(QStringLiteral("overlay_placement_change"));
}

void StatusOverlayController::handleOverlayOffsetChange()
{
    if (m_activeDragContext || m_currentStyle == RecordingOverlayStyle::hidden)
        return;
    if (isSomePanelVisible())
        realignVisibleHosts(Reason::steadyStateUpdate);
    else
        postOverlayAnchorDidChange();
}

void StatusOverlayController::handleRecordingModeChange()
{
    if (m_currentStyle == RecordingOverlayStyle::hidden)
        return;
    if (isLiveDictation())
        show(m_activeDictation, Reason::initialShow);
    else if (isSomePanelVisible())
        realignVisibleHosts(Reason::steadyStateUpdate);
}

void StatusOverlayController::copiedToClipboardConfirmationRequested()
{
    const bool automation
        = m_deps.externalAppAutomationAvailable ? m_deps.externalAppAutomationAvailable() : true;
    if (automation || !m_activeDictation)
        return;
    m_transientStatusTimer.stop();
    m_presentation.setRecordingIntentVisible(false);
    m_presentation.setShowProcessingIndicator(false);
    m_presentation.setTransientStatusMessage(tr("Copied to clipboard"));
    show(m_activeDictation, Reason::steadyStateUpdate);
    m_transientStatusTimer.start();
}

} // namespace murmelo
