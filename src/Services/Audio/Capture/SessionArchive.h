#pragma once

#include "Services/Audio/Capture/SessionArchiveIssues.h"

#include <QString>

namespace murmelo {

// A finished archive: the joined audio of a session's usable segments.
struct SessionArchive {
    QString url;
    double duration = 0; // seconds
    SessionArchiveIssues issues;
};

} // namespace murmelo
