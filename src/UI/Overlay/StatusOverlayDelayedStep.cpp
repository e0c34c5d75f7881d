#include "UI/Overlay/StatusOverlayDelayedStep.h"

#include <algorithm>

namespace murmelo {

StatusOverlayStepClock::~StatusOverlayStepClock()
{
    // Steps that outlive the clock fall back to real timers.
    while (!m_pending.empty())
        m_pending.front().step->setClock(nullptr);
}

void StatusOverlayStepClock::advance(int milliseconds)
{
    const int target = m_nowMs + milliseconds;
    while (true) {
        auto next
            = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
                  return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
              });
        if (next == m_pending.end() || next->dueMs > target)
            break;
        m_nowMs = next->dueMs;
        StatusOverlayDelayedStep *step = next->step;
        m_pending.erase(next);
        // A step may start or stop others (or itself) while it runs.
        step->run();
    }
    m_nowMs = target;
}

void StatusOverlayStepClock::schedule(StatusOverlayDelayedStep *step, int dueMs)
{
    cancel(step);
    m_pending.push_back({step, dueMs, m_nextOrder++});
}

void StatusOverlayStepClock::cancel(StatusOverlayDelayedStep *step)
{
    m_pending.remove_if([step](const Pending &p) { return p.step == step; });
}

bool StatusOverlayStepClock::isPending(const StatusOverlayDelayedStep *step) const
{
    return std::any_of(
        m_pending.begin(), m_pending.end(), [step](const Pending &p) { return p.step == step; });
}

StatusOverlayDelayedStep::StatusOverlayDelayedStep()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { run(); });
}

StatusOverlayDelayedStep::~StatusOverlayDelayedStep()
{
    if (m_clock)
        m_clock->cancel(this);
}

void StatusOverlayDelayedStep::setClock(StatusOverlayStepClock *clock)
{
    if (clock == m_clock)
        return;
    const bool wasActive = isActive();
    stop();
    m_clock = clock;
    if (wasActive)
        start();
}

void StatusOverlayDelayedStep::start()
{
    if (m_clock) {
        m_clock->schedule(this, m_clock->nowMs() + m_intervalMs);
        return;
    }
    m_timer.start(m_intervalMs);
}

void StatusOverlayDelayedStep::stop()
{
    if (m_clock)
        m_clock->cancel(this);
    m_timer.stop();
}

bool StatusOverlayDelayedStep::isActive() const
{
    return m_clock ? m_clock->isPending(this) : m_timer.isActive();
}

void StatusOverlayDelayedStep::run()
{
    if (m_action)
        m_action();
}

} // namespace murmelo
