#pragma once

#include "Services/Meetings/MeetingSourceTrack.h"
#include "Services/Transcription/SpeechDiarizationOptions.h"
#include "Services/Transcription/SpeechSpeakerConstraint.h"
#include "Support/DecodingError.h"

#include <QJsonObject>

namespace murmelo {

// How the speakers of a meeting's system-audio track are to be separated; kept in
// the meeting's manifest.
struct MeetingTranscriptionOptions {
    SpeechSpeakerConstraint remoteSpeakerConstraint = SpeechSpeakerConstraint::automatic();
    bool requiresRemoteSpeakerSegments = true;

    // Automatic, segments required.
    static const MeetingTranscriptionOptions &defaultOptions();

    // The system-audio track follows these options; the other tracks always get the
    // shared default diarization options.
    SpeechDiarizationOptions diarizationOptions(MeetingSourceTrack track) const;

    bool operator==(const MeetingTranscriptionOptions &) const = default;

    QJsonObject toJson() const;
    static Result<MeetingTranscriptionOptions, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
