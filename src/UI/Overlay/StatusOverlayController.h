#pragma once

#include "Settings/PublishedSetting.h"
#include "Settings/RecordingOverlayStyle.h"
#include "UI/Overlay/StatusOverlayPlacement.h"
#include "UI/Overlay/StatusOverlayPresentationState.h"
#include "UI/Overlay/StatusOverlayRefreshSchedule.h"
#include "UI/Overlay/StatusOverlayResetTargetPanel.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace murmelo {

class SettingsManager;
class StatusOverlayDictation;
class StatusOverlayPanel;
class StatusOverlayView;
class X11CurrentDesktopWatcher;

enum class StatusOverlayClampReportingReason {
    initialShow,
    steadyStateUpdate,
    screenParametersChanged,
    activeSpaceChanged
};

// Shows and hides the recording overlay, one panel per target screen, places it at the
// user's offset, lets it be dragged and reset, and follows screens, desktops and the
// overlay settings. GUI thread only.
class StatusOverlayController : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        SettingsManager *settings = nullptr;
        // The pointer in Qt's global coordinates; QCursor::pos() when empty.
        std::function<QPoint()> pointerLocation;
        // Seconds of a monotonic clock; the steady clock when empty.
        std::function<double()> monotonicSeconds;
        // Whether this distribution allows external application automation (then the
        // overlay shows no copy confirmation). The direct distribution does.
        std::function<bool()> externalAppAutomationAvailable;
    };

    struct ActiveDragContext {
        QScreen *screenID = nullptr;
        QRectF startFrame; // y-up
        QPointF startMouseLocation; // y-up
        bool isResetArmed = false;
    };

    static constexpr double realignmentTolerance = 1.0;
    static constexpr double forcedSpaceReattachInterval = 15.0;
    static constexpr double activeSpaceDebounceInterval = 0.5;

    explicit StatusOverlayController(QObject *parent = nullptr);
    explicit StatusOverlayController(Dependencies dependencies, QObject *parent = nullptr);
    ~StatusOverlayController() override;

    void show(StatusOverlayDictation *dictation,
        StatusOverlayClampReportingReason reason = StatusOverlayClampReportingReason::initialShow);
    void hide();
    void setShowProcessingIndicator(bool show) { m_presentation.setShowProcessingIndicator(show); }
    void showRecordingIntent(StatusOverlayDictation *dictation);
    void resetIndicatorFlags();
    std::function<void()> onMeetingRecordingAction;

    StatusOverlayPresentationState &presentationState() { return m_presentation; }
    RecordingOverlayStyle currentStyle() const { return m_currentStyle; }

    // Placement (y-up desktop coordinates).
    StatusOverlayResolvedPlacement resolvedPlacement(QScreen *screen) const;
    void applyPlacement(StatusOverlayPanel &panel, QScreen *screen, StatusOverlayClampReportingReason reason);
    QSizeF effectiveOverlayOffset() const;

    // Dragging.
    void beginDrag(QScreen *screenID);
    void updateDrag(QScreen *screenID, QSizeF translation);
    void endDrag(QScreen *screenID, QSizeF translation);
    void cancelActiveDrag(const QString &reason, bool resetToDefault, bool reportUnexpected);
    const std::optional<ActiveDragContext> &activeDragContext() const { return m_activeDragContext; }
    const ResetTargetOverlay &resetTargetOverlay() const { return m_resetTarget; }

    // Refresh after screen and desktop changes.
    void scheduleOverlayRefresh(const QString &reason);
    void refreshOverlay(const QString &reason);
    void realignVisibleHosts(
        StatusOverlayClampReportingReason reason = StatusOverlayClampReportingReason::steadyStateUpdate);

    // The copy confirmation of the clipboard delivery.
    void copiedToClipboardConfirmationRequested();

    // Hosts, for tests and the anchor query.
    QList<StatusOverlayPanel *> panels() const;
    StatusOverlayPanel *panelFor(QScreen *screen) const;
    StatusOverlayView *viewFor(QScreen *screen) const;
    bool isSomePanelVisible() const;

    // The screen and y-up rectangle toasts and hints place themselves against.
    struct Anchor {
        QScreen *screen = nullptr;
        QRectF frame;
    };
    static std::optional<Anchor> currentOverlayAnchor();

    // Conversions at the window boundary.
    static double primaryHeight();
    static QRectF screenFrame(const QScreen *screen);
    static QRectF visibleFrame(const QScreen *screen);
    static QRectF windowFrame(const QWidget &window);
    static void setWindowFrame(QWidget &window, const QRectF &yUpFrame);

Q_SIGNALS:
    void overlayAnchorDidChange();

private:
    struct Host {
        QPointer<QScreen> screen;
        std::unique_ptr<StatusOverlayPanel> panel;
        StatusOverlayView *view = nullptr;
    };

    QList<QScreen *> targetScreens() const;
    QScreen *resolvedScreen(const QWidget *window) const;
    void synchronizeHosts(const QList<QScreen *> &screens);
    Host &makeHost(QScreen *screen);
    void applyContentSize(StatusOverlayPanel &panel) const;
    void reconcilePersistedOffsetIfNeeded(const StatusOverlayResolvedPlacement &resolved, QScreen *screen,
        StatusOverlayClampReportingReason reason);
    void mirrorDragToOtherScreens(QScreen *from);
    void updateCollectionBehavior(StatusOverlayPanel &panel, bool force);
    void hideAllHosts();
    void postOverlayAnchorDidChange() { Q_EMIT overlayAnchorDidChange(); }
    QPointF pointer() const;
    double now() const;
    bool isLiveDictation() const;
    void installSubscriptions();
    void handleStyleChange(RecordingOverlayStyle style);
    void handlePlacementChange();
    void handleOverlayOffsetChange();
    void handleRecordingModeChange();
    void handleActiveSpaceChange();
    void runDueRefresh();

    Dependencies m_deps;
    SettingsManager &m_settings;
    StatusOverlayPresentationState m_presentation;
    RecordingOverlayStyle m_currentStyle;
    std::map<QScreen *, Host> m_hosts;
    QPointer<StatusOverlayDictation> m_activeDictation;
    std::optional<QSizeF> m_transientOverlayOffset;
    std::optional<ActiveDragContext> m_activeDragContext;
    ResetTargetOverlay m_resetTarget;
    StatusOverlayRefreshSchedule m_refresh;
    QTimer m_refreshTimer;
    QTimer m_transientStatusTimer;
    std::optional<double> m_lastForcedSpaceReattach;
    std::optional<double> m_lastSpaceChangeAt;
    std::optional<QSizeF> m_lastOffset;
    std::optional<std::pair<double, bool>> m_lastAccessPresentation;
    std::optional<QSizeF> m_lastDesiredSize;
    std::optional<std::optional<QRectF>> m_lastInteractiveBounds;
    PublishedSetting<RecordingOverlayStyle>::Subscription m_styleSubscription;
    PublishedSetting<bool>::Subscription m_placementSubscription;
    PublishedSetting<QSizeF>::Subscription m_offsetSubscription;
    PublishedSetting<bool>::Subscription m_recordingModeSubscription;
    PublishedSetting<bool>::Subscription m_scaleSubscription;
    X11CurrentDesktopWatcher *m_desktopWatcher = nullptr;

    static QPointer<QScreen> s_activeDragScreenID;
};

} // namespace murmelo
