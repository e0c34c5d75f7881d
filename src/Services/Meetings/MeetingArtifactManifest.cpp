#include "Services/Meetings/MeetingArtifactManifest.h"

#include "Services/Meetings/MeetingJson.h"

#include <array>

namespace murmelo {

namespace {

using PathField = std::optional<QString> MeetingArtifactManifest::*;

struct TextField {
    const char *key;
    PathField field;
};

constexpr std::array textFields {
    TextField {"wordsPath", &MeetingArtifactManifest::wordsPath},
    TextField {"speakerHintsPath", &MeetingArtifactManifest::speakerHintsPath},
    TextField {"transcriptMarkdownPath", &MeetingArtifactManifest::transcriptMarkdownPath},
    TextField {"playbackPath", &MeetingArtifactManifest::playbackPath},
    TextField {"summaryMarkdownPath", &MeetingArtifactManifest::summaryMarkdownPath},
    TextField {"evidencePath", &MeetingArtifactManifest::evidencePath},
    TextField {"timingsPath", &MeetingArtifactManifest::timingsPath},
    TextField {"failureCode", &MeetingArtifactManifest::failureCode},
    TextField {"failureMessage", &MeetingArtifactManifest::failureMessage},
};

} // namespace

MeetingArtifactManifest MeetingArtifactManifest::initial(
    const QUuid &meetingID, const std::optional<QString> &title, const QDateTime &createdAt)
{
    MeetingArtifactManifest manifest;
    manifest.meetingID = meetingID;
    manifest.title = title;
    manifest.createdAt = createdAt;
    return manifest;
}

QJsonObject MeetingArtifactManifest::toJson() const
{
    QJsonObject object {
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("meetingID"), meetingjson::encodeUuid(meetingID)},
        {QStringLiteral("createdAt"), meetingjson::encodeDate(createdAt)},
        {QStringLiteral("status"), encodeRawValue(status)},
        {QStringLiteral("summaryStatus"), encodeRawValue(summaryStatus)},
        {QStringLiteral("sourceStreams"), meetingjson::encodeArray(sourceStreams)},
    };
    if (title)
        object.insert(QStringLiteral("title"), *title);
    if (startedAt)
        object.insert(QStringLiteral("startedAt"), meetingjson::encodeDate(*startedAt));
    if (stoppedAt)
        object.insert(QStringLiteral("stoppedAt"), meetingjson::encodeDate(*stoppedAt));
    if (durationMs)
        object.insert(QStringLiteral("durationMs"), *durationMs);
    if (transcriptionOptions)
        object.insert(QStringLiteral("transcriptionOptions"), transcriptionOptions->toJson());
    for (const TextField &entry : textFields) {
        if (const auto &value = this->*entry.field)
            object.insert(QLatin1String(entry.key), *value);
    }
    return object;
}

Result<MeetingArtifactManifest, DecodingErrorKind> MeetingArtifactManifest::fromJson(
    const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    MeetingArtifactManifest manifest;
    manifest.schemaVersion = read.integer(QStringLiteral("schemaVersion"));
    manifest.meetingID = read.uuid(QStringLiteral("meetingID"));
    manifest.title = read.optionalString(QStringLiteral("title"));
    manifest.createdAt = read.date(QStringLiteral("createdAt"));
    manifest.startedAt = read.optionalDate(QStringLiteral("startedAt"));
    manifest.stoppedAt = read.optionalDate(QStringLiteral("stoppedAt"));
    manifest.durationMs = read.optionalInteger(QStringLiteral("durationMs"));
    manifest.status
        = read.enumeration<MeetingStatus>(QStringLiteral("status"), QStringLiteral("MeetingStatus"));
    manifest.summaryStatus = read.enumeration<MeetingSummaryStatus>(
        QStringLiteral("summaryStatus"), QStringLiteral("MeetingSummaryStatus"));
    const QJsonArray streams = read.array(QStringLiteral("sourceStreams"));
    const auto options = read.optionalObject(QStringLiteral("transcriptionOptions"));
    for (const TextField &entry : textFields)
        manifest.*entry.field = read.optionalString(QLatin1String(entry.key));
    if (read.failure())
        return tl::unexpected(*read.failure());

    auto decodedStreams
        = meetingjson::decodeArray<MeetingSourceStream>(streams, &MeetingSourceStream::fromJson);
    if (!decodedStreams)
        return tl::unexpected(decodedStreams.error());
    manifest.sourceStreams = std::move(*decodedStreams);

    manifest.transcriptionOptions.reset();
    if (options) {
        auto decodedOptions = MeetingTranscriptionOptions::fromJson(*options);
        if (!decodedOptions)
            return tl::unexpected(decodedOptions.error());
        manifest.transcriptionOptions = *decodedOptions;
    }
    return manifest;
}

} // namespace murmelo
