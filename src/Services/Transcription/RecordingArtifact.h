#pragma once

#include <QString>

namespace murmelo {

// An audio file to transcribe; duration 0 when the caller does not know it.
struct RecordingArtifact {
    QString fileURL;
    double duration = 0;
};

} // namespace murmelo
