#pragma once

#include <QObject>
#include <QString>

namespace murmelo {

// One running application per user. The first launch claims the instance and
// listens; a later launch finds it, hands over its request (reopen, or a
// murmelo:// address) and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SingleInstance() override = default;

    // True when another process of this user holds the instance.
    virtual bool isAnotherInstanceRunning() = 0;
    // Becomes the instance; false when another process holds it.
    virtual bool claim() = 0;
    // From a second launch: passes the message to the running instance.
    virtual bool sendToRunningInstance(const QString &message) = 0;

Q_SIGNALS:
    // In the running instance: a later launch asked for something ("reopen" or an address).
    void messageReceived(const QString &message);
};

} // namespace murmelo
