#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace murmelo::testing {

// Points every per-user folder a process could write to (the XDG folders and HOME) at
// fresh owner-only folders under `base`: in `environment` when one is given, else in
// this process's own environment. Used by the tests, the benchmarks and the fuzzers,
// which must never touch the real user's files.
inline bool makeIsolatedFolders(const QString &base, QProcessEnvironment *environment = nullptr)
{
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"}};
    for (const auto &entry : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(entry.folder);
        if (!QDir().mkpath(path))
            return false;
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (environment)
            environment->insert(QLatin1String(entry.variable), path);
        else
            qputenv(entry.variable, path.toLocal8Bit());
    }
    return true;
}

} // namespace murmelo::testing
