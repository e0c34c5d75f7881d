#include "Services/Transcription/SpeechDiarizationOptions.h"

#include "Services/Transcription/SpeechJsonFields.h"

namespace murmelo {

const SpeechDiarizationOptions &SpeechDiarizationOptions::defaultOptions()
{
    static const SpeechDiarizationOptions options;
    return options;
}

QJsonObject SpeechDiarizationOptions::toJson() const
{
    return {{QStringLiteral("speakerConstraint"), speakerConstraint.toJson()},
        {QStringLiteral("segmentationRequirement"), encodeRawValue(segmentationRequirement)}};
}

Result<SpeechDiarizationOptions, DecodingErrorKind> SpeechDiarizationOptions::fromJson(
    const QJsonObject &object)
{
    auto constraintObject = speechjson::requiredObject(object, QStringLiteral("speakerConstraint"));
    if (!constraintObject)
        return tl::unexpected(constraintObject.error());
    auto constraint = SpeechSpeakerConstraint::fromJson(*constraintObject);
    if (!constraint)
        return tl::unexpected(constraint.error());
    auto requirement = decodeRawValue<SpeechSpeakerSegmentationRequirement>(
        object.value(QStringLiteral("segmentationRequirement")),
        QStringLiteral("SpeechSpeakerSegmentationRequirement"));
    if (!requirement)
        return tl::unexpected(requirement.error());
    return SpeechDiarizationOptions {*constraint, *requirement};
}

} // namespace murmelo
