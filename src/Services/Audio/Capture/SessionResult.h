#pragma once

#include "Services/Audio/Capture/CaptureMode.h"
#include "Services/Audio/Capture/SegmentInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace murmelo {

// What a stopped capture session hands on to transcription and to the keeping of
// its audio.
struct SessionResult {
    QString sessionID;
    QString sessionDirectory;
    CaptureMode mode = CaptureMode::dictation;
    QList<SegmentInfo> segments; // every entry of the manifest, in manifest order
    double totalAudioDuration = 0;
    double wallClockDuration = 0;
    bool wasCleanStop = false;
    bool didReceiveAudioBuffer = false;
    bool didSendAudioFrameToTranscription = false;

    // The usable (closed or recovered) segment files in index order; entries whose
    // path would leave the session folder are left out.
    QStringList segmentURLs() const;
};

} // namespace murmelo
