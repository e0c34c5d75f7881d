#pragma once

#include "Services/Audio/Capture/SessionArchiveIssues.h"
#include "Services/Audio/Capture/SessionTranscriptionAudio.h"
#include "Services/Transcription/SpeechTranscriptionResult.h"
#include "Services/Transcription/TranscriptionFailure.h"

#include <optional>

namespace murmelo {

// What came of transcribing a completed session. A backend returns exactly one of
// `result` and `transcriptionError`; a failure before recognition is returned as
// the call's error instead.
struct CompletedSessionTranscription {
    std::optional<SessionTranscriptionAudio> audio;
    std::optional<SpeechTranscriptionResult> result;
    std::optional<TranscriptionFailure> transcriptionError;
    SessionArchiveIssues issues;
    std::optional<qint64> archiveBuildMs;
    std::optional<qint64> asrMs;
};

} // namespace murmelo
