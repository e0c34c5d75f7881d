#include "Services/Meetings/MeetingSpeakerHint.h"

#include "Services/Meetings/MeetingJson.h"

#include <cmath>

namespace murmelo {

Result<QJsonObject, DecodingErrorKind> MeetingSpeakerHint::toJson() const
{
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("sourceTrack"), encodeRawValue(sourceTrack)},
        {QStringLiteral("label"), label},
        {QStringLiteral("source"), encodeRawValue(source)},
    };
    if (providerSpeakerIndex)
        object.insert(QStringLiteral("providerSpeakerIndex"), *providerSpeakerIndex);
    if (confidence) {
        if (!std::isfinite(*confidence)) {
            return fail(DecodingErrorKind::dataCorrupted,
                QStringLiteral("Unable to encode a non-finite confidence for speaker hint \"%1\".").arg(id));
        }
        object.insert(QStringLiteral("confidence"), *confidence);
    }
    return object;
}

Result<MeetingSpeakerHint, DecodingErrorKind> MeetingSpeakerHint::fromJson(const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    MeetingSpeakerHint hint {
        read.string(QStringLiteral("id")),
        read.enumeration<MeetingSourceTrack>(
            QStringLiteral("sourceTrack"), QStringLiteral("MeetingSourceTrack")),
        read.optionalInteger(QStringLiteral("providerSpeakerIndex")),
        read.string(QStringLiteral("label")),
        read.enumeration<Source>(QStringLiteral("source"), QStringLiteral("MeetingSpeakerHint.Source")),
        read.optionalNumber(QStringLiteral("confidence")),
    };
    if (read.failure())
        return tl::unexpected(*read.failure());
    return hint;
}

} // namespace murmelo
