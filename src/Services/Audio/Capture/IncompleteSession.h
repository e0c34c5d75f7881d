#pragma once

#include "Services/Audio/Capture/SessionManifest.h"

#include <QString>

namespace murmelo {

// A session folder whose manifest says the session still needs recovery.
struct IncompleteSession {
    QString sessionID;
    QString sessionDirectory;
    SessionManifest manifest;
};

} // namespace murmelo
