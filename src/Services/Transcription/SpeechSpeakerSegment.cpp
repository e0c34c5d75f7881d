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
    auto speaker = speechjson::requiredString(object, QStringLiteral("speakerID"));
    if (!speaker)
        return tl::unexpected(speaker.error());
    auto start = speechjson::requiredNumber(object, QStringLiteral("startTime"));
    if (!start)
        return tl::unexpected(start.error());
    auto end = speechjson::requiredNumber(object, QStringLiteral("endTime"));
    if (!end)
        return tl::unexpected(end.error());
    auto text = speechjson::requiredString(object, QStringLiteral("text"));
    if (!text)
        return tl::unexpected(text.error());
    return SpeechSpeakerSegment {*speaker, *start, *end, *text};
}

size_t qHash(const SpeechSpeakerSegment &segment, size_t seed) noexcept
{
    seed = qHash(speechjson::canonical(segment.speakerID), seed);
    seed = speechjson::hashNumber(segment.startTime, seed);
    seed = speechjson::hashNumber(segment.endTime, seed);
    return qHash(speechjson::canonical(segment.text), seed);
}

} // namespace murmelo
