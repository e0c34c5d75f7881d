#pragma once

#include "Services/Transcription/SpeechSpeakerConstraint.h"
#include "Services/Transcription/SpeechSpeakerSegmentationRequirement.h"

namespace murmelo {

// How one track asks for speaker separation.
struct SpeechDiarizationOptions {
    SpeechSpeakerConstraint speakerConstraint;
    SpeechSpeakerSegmentationRequirement segmentationRequirement
        = SpeechSpeakerSegmentationRequirement::bestEffort;

    // automatic, best effort.
    static const SpeechDiarizationOptions &defaultOptions();

    bool requiresSpeakerSegments() const
    {
        return segmentationRequirement == SpeechSpeakerSegmentationRequirement::required;
    }
    bool operator==(const SpeechDiarizationOptions &) const = default;

    QJsonObject toJson() const;
    static Result<SpeechDiarizationOptions, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
