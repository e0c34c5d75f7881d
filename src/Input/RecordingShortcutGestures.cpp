#include "Input/RecordingShortcutGestures.h"

#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

using Source = RecordingShortcutSource;

std::chrono::nanoseconds toDuration(double seconds)
{
    return std::chrono::nanoseconds(qint64(std::llround(seconds * 1e9)));
}

QString milliseconds(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 0);
}

void debug(const QString &message)
{
    Logger::debug(message, LogCategory::input);
}

} // namespace

RecordingShortcutGestures::RecordingShortcutGestures(
    Clock &clock, std::function<void(const RecordingShortcutAction &)> send)
    : m_clock(clock)
    , m_send(std::move(send))
{
}

double RecordingShortcutGestures::now() const
{
    return std::chrono::duration<double>(m_clock.monotonic()).count();
}

bool RecordingShortcutGestures::holdPossible() const
{
    return splitHotkeysEnabled || allowsHold(recordingBehavior);
}

void RecordingShortcutGestures::handleShortcutDown(std::optional<double> pressedAt)
{
    m_pressBeganAt = pressedAt.value_or(now());
    // A first tap's delayed hold end must not fall into the press that follows it.
    cancelPendingHoldEnd();
    if (m_state != ShortcutState::idle)
        return;
    m_state = ShortcutState::pendingDecision;
    m_send(RecordingShortcutAction::pressBegan(Source::recordingShortcut));
    if (!holdPossible()) {
        debug(QStringLiteral("Recording shortcut down (toggle-only mode)"));
        cancelHoldDecision();
        emitToggleTap(QStringLiteral("single_press_toggle_only"), Source::recordingShortcut);
        m_state = ShortcutState::idle;
        return;
    }
    debug(QStringLiteral("Recording shortcut down → pending decision"));
    scheduleHoldDecision();
    m_send(RecordingShortcutAction::holdBegan());
}

void RecordingShortcutGestures::scheduleHoldDecision()
{
    const double remaining = std::max(0.0, *m_pressBeganAt + holdThreshold - now());
    m_holdDecision.schedule(m_clock, toDuration(remaining), this, [this] { confirmHoldIfStillPressed(); });
}

void RecordingShortcutGestures::confirmHoldIfStillPressed()
{
    if (m_state == ShortcutState::pendingDecision && isShortcutPressed && holdPossible()) {
        m_state = ShortcutState::holdActive;
        debug(QStringLiteral("Recording shortcut hold confirmed"));
    }
}

void RecordingShortcutGestures::handleShortcutUp()
{
    cancelHoldDecision();
    const double duration = m_pressBeganAt ? std::max(0.0, now() - *m_pressBeganAt) : 0.0;
    m_pressBeganAt.reset();
    switch (m_state) {
    case ShortcutState::idle:
        return;
    case ShortcutState::holdActive:
        debug(QStringLiteral("Recording shortcut hold ended (%1 ms)").arg(milliseconds(duration)));
        scheduleHoldEnd(duration, QStringLiteral("hold_active_release"), false);
        break;
    case ShortcutState::pendingDecision:
        if (splitHotkeysEnabled) {
            debug(QStringLiteral("Recording hold shortcut quick tap ignored (split mode, %1 ms)")
                      .arg(milliseconds(duration)));
            scheduleHoldEnd(duration, QStringLiteral("split_quick_release"), false);
        } else if (!allowsToggle(recordingBehavior)) {
            debug(QStringLiteral("Recording shortcut quick release (hold-only mode, %1 ms)")
                      .arg(milliseconds(duration)));
            scheduleHoldEnd(duration, QStringLiteral("hold_only_quick_release"), false);
        } else if (RecordingShortcutGestureClassifier::classifyRelease(true, duration, holdThreshold)
            == RecordingShortcutReleaseAction::holdEnded) {
            debug(QStringLiteral("Recording shortcut long release without hold timer (%1 ms)")
                      .arg(milliseconds(duration)));
            scheduleHoldEnd(duration, QStringLiteral("combined_long_release"), false);
        } else {
            handleQuickTap(duration);
            return;
        }
        break;
    }
    m_state = ShortcutState::idle;
}

void RecordingShortcutGestures::handleQuickTap(double duration)
{
    if (requireToggleDoubleTap && !consumeToggleDoubleTapWindow()) {
        debug(QStringLiteral("Recording shortcut first tap armed for double tap (%1 ms)")
                  .arg(milliseconds(duration)));
        scheduleHoldEnd(duration, QStringLiteral("combined_first_tap"), true);
        m_state = ShortcutState::idle;
        armToggleDoubleTapWindow();
        return;
    }
    if (requireToggleDoubleTap) {
        debug(QStringLiteral("Recording shortcut double tap confirmed (%1 ms)").arg(milliseconds(duration)));
        cancelPendingHoldEnd();
        emitToggleTap(QStringLiteral("double_tap_start_combined"), Source::recordingShortcut);
    } else {
        debug(QStringLiteral("Recording shortcut quick tap (%1 ms)").arg(milliseconds(duration)));
        cancelPendingHoldEnd();
        emitToggleTap(QStringLiteral("single_tap_toggle_combined"), Source::recordingShortcut);
    }
    m_state = ShortcutState::idle;
}

void RecordingShortcutGestures::emitToggleTap(const QString &reason, RecordingShortcutSource source)
{
    debug(QStringLiteral("Toggle shortcut tap emitted (reason=%1)").arg(reason));
    cancelToggleDoubleTap();
    cancelPendingHoldEnd();
    m_send(RecordingShortcutAction::tap(source));
}

void RecordingShortcutGestures::scheduleHoldEnd(double duration, const QString &reason, bool deferIfNeeded)
{
    if (deferIfNeeded && shouldDeferHoldEnd(duration)) {
        const double delay = std::max(0.0, toggleDoubleTapWindow - duration);
        m_pendingHoldEnd.schedule(m_clock, toDuration(delay), this, [this] { sendHoldEnded(); });
        debug(QStringLiteral("Recording shortcut hold end scheduled in %1 ms (reason=%2)")
                  .arg(milliseconds(delay), reason));
        return;
    }
    cancelPendingHoldEnd();
    sendHoldEnded();
}

bool RecordingShortcutGestures::shouldDeferHoldEnd(double duration) const
{
    return !splitHotkeysEnabled && requireToggleDoubleTap && allowsToggle(recordingBehavior)
        && duration < toggleDoubleTapWindow;
}

void RecordingShortcutGestures::armToggleDoubleTapWindow()
{
    m_toggleDoubleTap.schedule(m_clock, toDuration(toggleDoubleTapWindow), this, [] {});
}

bool RecordingShortcutGestures::consumeToggleDoubleTapWindow()
{
    if (!m_toggleDoubleTap.isPending())
        return false;
    m_toggleDoubleTap.cancel();
    return true;
}

void RecordingShortcutGestures::sendHoldEnded()
{
    m_send(RecordingShortcutAction::holdEnded());
}

void RecordingShortcutGestures::handleToggleShortcutDown()
{
    emitToggleTap(splitHotkeysEnabled ? QStringLiteral("split_toggle_tap") : QStringLiteral("split_disabled"),
        Source::splitToggleShortcut);
}

void RecordingShortcutGestures::cancelActiveShortcut(const QString &reason)
{
    cancelPendingHoldEnd();
    if (m_state != ShortcutState::idle) {
        debug(QStringLiteral("Recording shortcut hold cancelled due to %1").arg(reason));
        sendHoldEnded();
    }
    m_state = ShortcutState::idle;
    cancelHoldDecision();
    isShortcutPressed = false;
    m_pressBeganAt.reset();
    isToggleShortcutPressed = false;
    cancelToggleDoubleTap();
}

void RecordingShortcutGestures::resetPressState()
{
    isShortcutPressed = false;
    isMouseShortcutPressed = false;
    isToggleShortcutPressed = false;
    m_pressBeganAt.reset();
    cancelHoldDecision();
    cancelToggleDoubleTap();
    cancelPendingHoldEnd();
    m_state = ShortcutState::idle;
}

} // namespace murmelo
