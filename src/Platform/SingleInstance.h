#pragma once

#include <QObject>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// Why a launch could not become the instance.
struct SingleInstanceError {
    enum class Kind {
        // Another process of this user holds the instance: hand the request over.
        heldByAnotherInstance,
        // The lock cannot be taken at all (a folder that is not ours or not writable,
        // a lock path that is not a file, a lock left behind that cannot be removed):
        // nothing runs, and nothing will until the cause is fixed.
        lockUnavailable,
    };

    Kind kind = Kind::lockUnavailable;
    // What went wrong, in a sentence for the user (no trailing full stop).
    QString reason;
    // The folder that holds the lock.
    QString folder;
    // The holder's process, when the lock names one.
    std::optional<qint64> holderProcessID;
};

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
    // Becomes the instance, or says why not: held by another process, or not possible.
    virtual tl::expected<void, SingleInstanceError> claim() = 0;
    // From a second launch: passes the message to the running instance; false when
    // nothing answered.
    virtual bool sendToRunningInstance(const QString &message) = 0;

Q_SIGNALS:
    // In the running instance: a later launch asked for something ("reopen" or an address).
    void messageReceived(const QString &message);
};

} // namespace murmelo
