#pragma once

#include <QObject>

namespace murmelo {

// Whether the user's session is locked (the lock screen is in front). Changes arrive
// through `lockedChanged` on the GUI thread.
class SessionLockState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the system cannot tell.
    virtual bool isLocked() const = 0;

Q_SIGNALS:
    void lockedChanged(bool locked);
};

} // namespace murmelo
