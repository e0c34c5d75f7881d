#include "Support/ModelRelease.h"

namespace murmelo {

const ModelRelease &ModelRelease::current()
{
    static const ModelRelease release {3, 482,
        QStringLiteral("Speed and general accuracy improvements\nYou can now additionally download an "
                       "English-only model in Settings \u2192 General")};
    return release;
}

bool ModelRelease::isUpdatePending(qint64 installedVersion)
{
    return installedVersion > 0 && installedVersion < current().version;
}

} // namespace murmelo
