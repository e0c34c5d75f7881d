#pragma once

#include "Platform/SessionLockState.h"

namespace murmelo {

class FakeSessionLockState final : public SessionLockState {
public:
    bool isLocked() const override { return m_locked; }
    void setLocked(bool locked)
    {
        m_locked = locked;
        Q_EMIT lockedChanged(locked);
    }

private:
    bool m_locked = false;
};

} // namespace murmelo
