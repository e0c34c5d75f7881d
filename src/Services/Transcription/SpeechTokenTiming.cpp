#include "Services/Transcription/SpeechTokenTiming.h"

#include "Services/Transcription/SpeechJsonFields.h"

#include <QHash>

namespace murmelo {

bool SpeechTokenTiming::operator==(const SpeechTokenTiming &other) const
{
    return speechjson::canonical(token) == speechjson::canonical(other.token) && startTime == other.startTime
        && endTime == other.endTime;
}

QJsonObject SpeechTokenTiming::toJson() const
{
    return QJsonObject {{QStringLiteral("token"), token}, {QStringLiteral("startTime"), startTime},
        {QStringLiteral("endTime"), endTime}};
}

Result<SpeechTokenTiming, DecodingErrorKind> SpeechTokenTiming::fromJson(const QJsonObject &object)
{
    speechjson::FieldReader read(object);
    SpeechTokenTiming timing {read.string(QStringLiteral("token")), read.number(QStringLiteral("startTime")),
        read.number(QStringLiteral("endTime"))};
    if (read.failure())
        return tl::unexpected(*read.failure());
    return timing;
}

size_t qHash(const SpeechTokenTiming &timing, size_t seed) noexcept
{
    seed = qHash(speechjson::canonical(timing.token), seed);
    seed = speechjson::hashNumber(timing.startTime, seed);
    return speechjson::hashNumber(timing.endTime, seed);
}

} // namespace murmelo
