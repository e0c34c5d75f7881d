#pragma once

#include "Platform/SystemSleepMonitor.h"

namespace murmelo {

// Suspend and resume as a test plays them; counts the delays taken.
class FakeSystemSleepMonitor final : public SystemSleepMonitor {
    Q_OBJECT
public:
    using SystemSleepMonitor::SystemSleepMonitor;

    void holdSleepDelay() override
    {
        if (!m_holding)
            ++holds;
        m_holding = true;
    }
    void releaseSleepDelay() override { m_holding = false; }
    bool isHoldingSleepDelay() const override { return m_holding; }

    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }

    int holds = 0;

private:
    bool m_holding = false;
};

} // namespace murmelo
