#pragma once

#include <QString>

namespace murmelo {

// A transcription backend's own failure, with its user-facing description. Four
// cases carry a message (which may be empty); tell cases apart by `kind`.
struct TranscriptionBackendError {
    enum class Kind {
        asrFailed,
        invalidSpeakerConstraint,
        speakerDiarizationUnavailable,
        speakerDiarizationFailed,
        transcriptionFailed,
        recordingTooLong,
        speakerDiarizationMissingTimings,
    };

    Kind kind = Kind::transcriptionFailed;
    QString message;

    static TranscriptionBackendError asrFailed(QString message)
    {
        return {Kind::asrFailed, std::move(message)};
    }
    static TranscriptionBackendError invalidSpeakerConstraint(QString message)
    {
        return {Kind::invalidSpeakerConstraint, std::move(message)};
    }
    static TranscriptionBackendError speakerDiarizationUnavailable(QString message)
    {
        return {Kind::speakerDiarizationUnavailable, std::move(message)};
    }
    static TranscriptionBackendError speakerDiarizationFailed(QString message)
    {
        return {Kind::speakerDiarizationFailed, std::move(message)};
    }
    static TranscriptionBackendError transcriptionFailed() { return {Kind::transcriptionFailed, {}}; }
    static TranscriptionBackendError recordingTooLong() { return {Kind::recordingTooLong, {}}; }
    static TranscriptionBackendError speakerDiarizationMissingTimings()
    {
        return {Kind::speakerDiarizationMissingTimings, {}};
    }

    QString errorDescription() const;
};

} // namespace murmelo
