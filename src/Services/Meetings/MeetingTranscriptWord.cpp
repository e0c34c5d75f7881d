#include "Services/Meetings/MeetingTranscriptWord.h"

#include "Services/Meetings/MeetingJson.h"

namespace murmelo {

QJsonObject MeetingTranscriptWord::toJson() const
{
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("text"), text},
        {QStringLiteral("startMs"), startMs},
        {QStringLiteral("endMs"), endMs},
        {QStringLiteral("sourceTrack"), encodeRawValue(sourceTrack)},
        {QStringLiteral("speakerLabel"), speakerLabel},
    };
    if (providerSpeakerIndex)
        object.insert(QStringLiteral("providerSpeakerIndex"), *providerSpeakerIndex);
    return object;
}

Result<MeetingTranscriptWord, DecodingErrorKind> MeetingTranscriptWord::fromJson(const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    MeetingTranscriptWord word {
        read.string(QStringLiteral("id")),
        read.string(QStringLiteral("text")),
        read.integer(QStringLiteral("startMs")),
        read.integer(QStringLiteral("endMs")),
        read.enumeration<MeetingSourceTrack>(
            QStringLiteral("sourceTrack"), QStringLiteral("MeetingSourceTrack")),
        read.optionalInteger(QStringLiteral("providerSpeakerIndex")),
        read.string(QStringLiteral("speakerLabel")),
    };
    if (read.failure())
        return tl::unexpected(*read.failure());
    return word;
}

} // namespace murmelo
