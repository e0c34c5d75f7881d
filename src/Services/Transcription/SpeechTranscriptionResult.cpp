#include "Services/Transcription/SpeechTranscriptionResult.h"

#include <QJsonArray>

namespace murmelo {

Result<QList<SpeechTokenTiming>, DecodingErrorKind> decodeTokenTimings(const QJsonValue &value)
{
    if (!value.isArray())
        return fail(DecodingErrorKind::typeMismatch, QStringLiteral("Expected an array of token timings."));
    QList<SpeechTokenTiming> timings;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return fail(DecodingErrorKind::typeMismatch, QStringLiteral("Expected a token timing object."));
        auto timing = SpeechTokenTiming::fromJson(element.toObject());
        if (!timing)
            return tl::unexpected(timing.error());
        timings.append(*timing);
    }
    return timings;
}

} // namespace murmelo
