#include "Services/Transcription/TranscriptionBackendError.h"

namespace murmelo {

QString TranscriptionBackendError::errorDescription() const
{
    const QString noTranscript = QStringLiteral("Murmelo could not generate a transcript.");
    switch (kind) {
    case Kind::asrFailed:
        return message.isEmpty() ? noTranscript
                                 : QStringLiteral("Murmelo could not generate a transcript: ") + message;
    case Kind::invalidSpeakerConstraint:
        return message;
    case Kind::speakerDiarizationUnavailable:
        return message.isEmpty() ? QStringLiteral("Meeting speaker labels are unavailable.") : message;
    case Kind::speakerDiarizationFailed:
        return message.isEmpty() ? QStringLiteral("Meeting speaker labels could not be generated.") : message;
    case Kind::transcriptionFailed:
        return noTranscript;
    case Kind::recordingTooLong:
        return QStringLiteral("Recording exceeds the current transcription limit.");
    case Kind::speakerDiarizationMissingTimings:
        return QStringLiteral(
            "Meeting transcription did not return word timestamps needed for speaker labels.");
    }
    return noTranscript;
}

} // namespace murmelo
