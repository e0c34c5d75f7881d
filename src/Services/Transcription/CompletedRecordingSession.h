#pragma once

#include "Services/Audio/Capture/SessionResult.h"
#include "Services/Audio/Capture/SessionTranscriptionAudioDestination.h"

namespace murmelo {

// A stopped capture session handed over for transcription, and where its joined
// audio goes.
struct CompletedRecordingSession {
    SessionResult sessionResult;
    SessionTranscriptionAudioDestination destination = SessionTranscriptionAudioDestination::temporary;
};

} // namespace murmelo
