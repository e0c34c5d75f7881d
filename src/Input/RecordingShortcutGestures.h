#pragma once

#include "Input/ClockWorkItem.h"
#include "Input/RecordingShortcutAction.h"
#include "Settings/RecordingShortcutBehavior.h"

#include <QObject>

#include <functional>
#include <optional>

namespace murmelo {

class Clock;

// Turns presses and releases of the recording shortcut and of the split toggle
// shortcut into actions. A press announces pressBegan (and holdBegan when a hold is
// possible) at once so recording starts without delay; the release decides whether
// it was a hold or a tap. GUI thread only.
class RecordingShortcutGestures final : public QObject {
public:
    static constexpr double holdThreshold = 0.35;
    static constexpr double toggleDoubleTapWindow = 0.25;

    RecordingShortcutGestures(Clock &clock, std::function<void(const RecordingShortcutAction &)> send);

    // Mirrors of the shortcut settings.
    bool splitHotkeysEnabled = false;
    bool requireToggleDoubleTap = false;
    RecordingShortcutBehavior recordingBehavior = RecordingShortcutBehavior::both;

    // Press flags shared by every source; each source sets them before handing a
    // press over and clears them before handing a release over.
    bool isShortcutPressed = false;
    bool isMouseShortcutPressed = false;
    bool isToggleShortcutPressed = false;

    ShortcutState state() const { return m_state; }

    // `pressedAt` (monotonic seconds) lets a source that confirms a press late date it
    // from when the keys went down.
    void handleShortcutDown(std::optional<double> pressedAt = std::nullopt);
    void handleShortcutUp();
    void handleToggleShortcutDown();
    // Ends whatever press is being classified (holdEnded when one was) and clears the
    // press flags but the mouse button's.
    void cancelActiveShortcut(const QString &reason);
    // Clears everything silently.
    void resetPressState();
    void cancelHoldDecision() { m_holdDecision.cancel(); }
    void cancelPendingHoldEnd() { m_pendingHoldEnd.cancel(); }
    void cancelToggleDoubleTap() { m_toggleDoubleTap.cancel(); }
    bool isToggleDoubleTapArmed() const { return m_toggleDoubleTap.isPending(); }

    double now() const;

private:
    bool holdPossible() const;
    void scheduleHoldDecision();
    void confirmHoldIfStillPressed();
    void handleQuickTap(double duration);
    void emitToggleTap(const QString &reason, RecordingShortcutSource source);
    void scheduleHoldEnd(double duration, const QString &reason, bool deferIfNeeded);
    bool shouldDeferHoldEnd(double duration) const;
    void armToggleDoubleTapWindow();
    bool consumeToggleDoubleTapWindow();
    void sendHoldEnded();

    Clock &m_clock;
    std::function<void(const RecordingShortcutAction &)> m_send;
    ShortcutState m_state = ShortcutState::idle;
    std::optional<double> m_pressBeganAt;
    ClockWorkItem m_holdDecision;
    ClockWorkItem m_toggleDoubleTap;
    ClockWorkItem m_pendingHoldEnd;
};

} // namespace murmelo
