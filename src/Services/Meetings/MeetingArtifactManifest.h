#pragma once

#include "Services/Meetings/MeetingSourceStream.h"
#include "Services/Meetings/MeetingStatus.h"
#include "Services/Meetings/MeetingSummaryStatus.h"
#include "Services/Meetings/MeetingTranscriptionOptions.h"
#include "Support/DecodingError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// The manifest of one meeting ("manifest.json" at the top of its folder). Services
// read it through the store, change the fields they own and write it back whole.
// Path fields are relative to the meeting's folder and absent until written.
struct MeetingArtifactManifest {
    static constexpr qint64 currentSchemaVersion = 1;

    // Only the decoder sets another version, as read.
    qint64 schemaVersion = currentSchemaVersion;
    QUuid meetingID;
    std::optional<QString> title;
    QDateTime createdAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> stoppedAt;
    std::optional<qint64> durationMs;
    MeetingStatus status = MeetingStatus::recording;
    MeetingSummaryStatus summaryStatus = MeetingSummaryStatus::notStarted;
    QList<MeetingSourceStream> sourceStreams;
    std::optional<MeetingTranscriptionOptions> transcriptionOptions
        = MeetingTranscriptionOptions::defaultOptions();
    std::optional<QString> wordsPath;
    std::optional<QString> speakerHintsPath;
    std::optional<QString> transcriptMarkdownPath;
    std::optional<QString> playbackPath;
    std::optional<QString> summaryMarkdownPath;
    std::optional<QString> evidencePath;
    std::optional<QString> timingsPath;
    std::optional<QString> failureCode;
    std::optional<QString> failureMessage;

    // The first manifest of a new meeting.
    static MeetingArtifactManifest initial(
        const QUuid &meetingID, const std::optional<QString> &title, const QDateTime &createdAt);

    bool operator==(const MeetingArtifactManifest &) const = default;

    QJsonObject toJson() const;
    // Nothing is defaulted: a missing required key fails the whole manifest.
    static Result<MeetingArtifactManifest, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
