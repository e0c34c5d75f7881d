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
    auto token = speechjson::requiredString(object, QStringLiteral("token"));
    if (!token)
        return tl::unexpected(token.error());
    auto start = speechjson::requiredNumber(object, QStringLiteral("startTime"));
    if (!start)
        return tl::unexpected(start.error());
    auto end = speechjson::requiredNumber(object, QStringLiteral("endTime"));
    if (!end)
        return tl::unexpected(end.error());
    return SpeechTokenTiming {*token, *start, *end};
}

size_t qHash(const SpeechTokenTiming &timing, size_t seed) noexcept
{
    seed = qHash(speechjson::canonical(timing.token), seed);
    seed = speechjson::hashNumber(timing.startTime, seed);
    return speechjson::hashNumber(timing.endTime, seed);
}

} // namespace murmelo
