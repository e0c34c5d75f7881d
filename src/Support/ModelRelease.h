#pragma once

#include <QString>

namespace murmelo {

// One release of the on-device speech model. Only `version` is compared elsewhere:
// an update is pending while the installed version lies above zero and below it.
struct ModelRelease {
    qint64 version = 0;
    qint64 approximateSizeMB = 0;
    QString changelogText;

    // The release this build expects; made once, safe from any thread.
    static const ModelRelease &current();
    static bool isUpdatePending(qint64 installedVersion);
};

} // namespace murmelo
