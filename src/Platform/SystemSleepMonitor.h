#pragma once

#include <QObject>

namespace murmelo {

// The system's suspend and resume, and a way to make it wait for us. Lives on the
// GUI thread and never blocks it.
//
// While a delay is held the system postpones suspending (for a few seconds at
// most) until it is released; the owner releases it once it has settled what must
// be done before the machine sleeps.
class SystemSleepMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the delay unless it is held; asynchronous, a failure is logged.
    virtual void holdSleepDelay() = 0;
    virtual void releaseSleepDelay() = 0;
    virtual bool isHoldingSleepDelay() const = 0;

Q_SIGNALS:
    void willSleep();
    void didWake();
    // The system would not grant the delay; sleep then proceeds without waiting.
    void sleepDelayRefused(const QString &reason);
};

} // namespace murmelo
