#pragma once

#include "Services/Audio/Capture/SegmentInfo.h"
#include "Services/Audio/Capture/SessionManifest.h"

#include <QList>
#include <QString>

namespace murmelo {

// A session brought back after an interrupted run.
struct RecoveredSession {
    QString sessionID;
    QString sessionDirectory;
    SessionManifest manifest; // as written by the recovery
    QList<SegmentInfo> closedSegments;
    QList<SegmentInfo> corruptSegments;
    double totalRecoveredDuration = 0;
};

} // namespace murmelo
