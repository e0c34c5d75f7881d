#pragma once

#include "Platform/SingleInstance.h"

#include <QLocalServer>
#include <QLockFile>

#include <memory>

namespace murmelo {

// A lock file (QLockFile) and a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR/murmelo/), both owner-only. A lock whose process is gone is
// removed, including one that names another machine (a renamed host, a home folder
// shared between machines) once no process of that number runs the program here.
// A folder that is not this user's, a lock path that is not a file and a lock that
// cannot be removed are refused with the reason, never mistaken for a running
// instance.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    explicit LocalSocketSingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~LocalSocketSingleInstance() override;

    bool isAnotherInstanceRunning() override;
    tl::expected<void, SingleInstanceError> claim() override;
    bool sendToRunningInstance(const QString &message) override;

    static QString defaultFolder();

private:
    QString socketPath() const;
    QString lockPath() const;
    tl::expected<void, SingleInstanceError> prepareFolder() const;
    tl::expected<void, SingleInstanceError> takeLock();
    tl::unexpected<SingleInstanceError> unavailable(const QString &reason) const;
    void acceptConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace murmelo
