#include "Services/Meetings/MeetingSourceStream.h"

#include "Services/Meetings/MeetingJson.h"

namespace murmelo {

QJsonObject MeetingSourceStream::toJson() const
{
    QJsonObject object {
        {QStringLiteral("track"), encodeRawValue(track)},
        {QStringLiteral("relativePath"), relativePath},
        {QStringLiteral("sampleRateHz"), sampleRateHz},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("startOffsetMs"), startOffsetMs},
    };
    if (durationMs)
        object.insert(QStringLiteral("durationMs"), *durationMs);
    return object;
}

Result<MeetingSourceStream, DecodingErrorKind> MeetingSourceStream::fromJson(const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    MeetingSourceStream stream {
        read.enumeration<MeetingSourceTrack>(QStringLiteral("track"), QStringLiteral("MeetingSourceTrack")),
        read.string(QStringLiteral("relativePath")),
        read.integer(QStringLiteral("sampleRateHz")),
        read.integer(QStringLiteral("channels")),
        read.integer(QStringLiteral("startOffsetMs")),
        read.optionalInteger(QStringLiteral("durationMs")),
    };
    if (read.failure())
        return tl::unexpected(*read.failure());
    return stream;
}

} // namespace murmelo
