#pragma once

#include <QTimer>

#include <functional>
#include <list>

namespace murmelo {

class StatusOverlayDelayedStep;

// A hand-driven clock for the overlay's delayed steps, so that tests step through the
// view's hover and loader delays without waiting.
class StatusOverlayStepClock {
public:
    StatusOverlayStepClock() = default;
    StatusOverlayStepClock(const StatusOverlayStepClock &) = delete;
    StatusOverlayStepClock &operator=(const StatusOverlayStepClock &) = delete;
    ~StatusOverlayStepClock();

    int nowMs() const { return m_nowMs; }
    // Moves the clock on, running every step that falls due, earliest first.
    void advance(int milliseconds);

private:
    friend class StatusOverlayDelayedStep;
    struct Pending {
        StatusOverlayDelayedStep *step;
        int dueMs;
        quint64 order;
    };
    void schedule(StatusOverlayDelayedStep *step, int dueMs);
    void cancel(StatusOverlayDelayedStep *step);
    bool isPending(const StatusOverlayDelayedStep *step) const;

    int m_nowMs = 0;
    quint64 m_nextOrder = 0;
    std::list<Pending> m_pending;
};

// A single-shot delay: starting it again cancels its previous run. Runs on a QTimer,
// or on a StatusOverlayStepClock when one is set.
class StatusOverlayDelayedStep {
public:
    StatusOverlayDelayedStep();
    StatusOverlayDelayedStep(const StatusOverlayDelayedStep &) = delete;
    StatusOverlayDelayedStep &operator=(const StatusOverlayDelayedStep &) = delete;
    ~StatusOverlayDelayedStep();

    void setInterval(int milliseconds) { m_intervalMs = milliseconds; }
    int interval() const { return m_intervalMs; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // Moves a pending run to the new clock's time base (it restarts there).
    void setClock(StatusOverlayStepClock *clock);

    void start();
    void stop();
    bool isActive() const;

private:
    friend class StatusOverlayStepClock;
    void run();

    int m_intervalMs = 0;
    std::function<void()> m_action;
    QTimer m_timer;
    StatusOverlayStepClock *m_clock = nullptr;
};

} // namespace murmelo
