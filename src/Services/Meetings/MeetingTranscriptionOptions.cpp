#include "Services/Meetings/MeetingTranscriptionOptions.h"

#include "Services/Meetings/MeetingJson.h"

namespace murmelo {

const MeetingTranscriptionOptions &MeetingTranscriptionOptions::defaultOptions()
{
    static const MeetingTranscriptionOptions options;
    return options;
}

SpeechDiarizationOptions MeetingTranscriptionOptions::diarizationOptions(MeetingSourceTrack track) const
{
    if (track != MeetingSourceTrack::systemAudio)
        return SpeechDiarizationOptions::defaultOptions();
    return {remoteSpeakerConstraint,
        requiresRemoteSpeakerSegments ? SpeechSpeakerSegmentationRequirement::required
                                      : SpeechSpeakerSegmentationRequirement::bestEffort};
}

QJsonObject MeetingTranscriptionOptions::toJson() const
{
    return {
        {QStringLiteral("remoteSpeakerConstraint"), remoteSpeakerConstraint.toJson()},
        {QStringLiteral("requiresRemoteSpeakerSegments"), requiresRemoteSpeakerSegments},
    };
}

Result<MeetingTranscriptionOptions, DecodingErrorKind> MeetingTranscriptionOptions::fromJson(
    const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    const QJsonObject constraintObject = read.object(QStringLiteral("remoteSpeakerConstraint"));
    const bool requiresSegments = read.boolean(QStringLiteral("requiresRemoteSpeakerSegments"));
    if (read.failure())
        return tl::unexpected(*read.failure());
    auto constraint = SpeechSpeakerConstraint::fromJson(constraintObject);
    if (!constraint)
        return tl::unexpected(constraint.error());
    return MeetingTranscriptionOptions {*constraint, requiresSegments};
}

} // namespace murmelo
