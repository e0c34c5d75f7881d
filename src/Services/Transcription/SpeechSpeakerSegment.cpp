#include "Services/Transcription/SpeechSpeakerSegment.h"

#include "Services/Transcription/SpeechJsonFields.h"

#include <QHash>

namespace murmelo {

bool SpeechSpeakerSegment::operator==(const SpeechSpeakerSegment &other) const
{
    return speechjson::canonical(speakerID) == speechjson::canonical(other.speakerID)
        && startTime == other.startTime && endTime == other.endTime
        && speechjson::canonical(text) == speechjson::canonical(other.text);
}

QJsonObject SpeechSpeakerSegment::toJson() const
{
    return QJsonObject {{QStringLiteral("speakerID"), speakerID}, {QStringLiteral("startTime"), startTime},
        {QStringLiteral("endTime"), endTime}, {QStringLiteral("text"), text}};
}

Result<SpeechSpeakerSegment, DecodingErrorKind> SpeechSpeakerSegment::fromJson(const QJsonObject &object)
{
    speechjson::FieldReader read(object);
    SpeechSpeakerSegment segment {read.string(QStringLiteral("speakerID")),
        read.number(QStringLiteral("startTime")), read.number(QStringLiteral("endTime")),
        read.string(QStringLiteral("text"))};
    if (read.failure())
        return tl::unexpected(*read.failure());
    return segment;
}

size_t qHash(const SpeechSpeakerSegment &segment, size_t seed) noexcept
{
    seed = qHash(speechjson::canonical(segment.speakerID), seed);
    seed = speechjson::hashNumber(segment.startTime, seed);
    seed = speechjson::hashNumber(segment.endTime, seed);
    return qHash(speechjson::canonical(segment.text), seed);
}

} // namespace murmelo
