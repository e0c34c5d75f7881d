#pragma once

#include "Platform/SingleInstance.h"

#include <QLocalServer>
#include <QLockFile>

#include <memory>

namespace murmelo {

// A lock file and a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR/murmelo/), both owner-only.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    explicit LocalSocketSingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~LocalSocketSingleInstance() override;

    bool isAnotherInstanceRunning() override;
    bool claim() override;
    bool sendToRunningInstance(const QString &message) override;

    static QString defaultFolder();

private:
    QString socketPath() const;
    void acceptConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace murmelo
