#pragma once

#include "Services/Meetings/MeetingSourceTrack.h"
#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo {

// One recognised word placed on the meeting's timeline.
struct MeetingTranscriptWord {
    // Track raw value, "-", position among the track's kept words ("systemAudio-17").
    QString id;
    QString text;
    qint64 startMs = 0;
    qint64 endMs = 0;
    MeetingSourceTrack sourceTrack = MeetingSourceTrack::microphone;
    // None for microphone words.
    std::optional<qint64> providerSpeakerIndex;
    QString speakerLabel;

    const QString &identity() const { return id; }
    bool operator==(const MeetingTranscriptWord &) const = default;

    QJsonObject toJson() const;
    static Result<MeetingTranscriptWord, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
