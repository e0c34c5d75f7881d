#pragma once

#include "Services/Meetings/MeetingSourceTrack.h"
#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo {

// One audio file of a meeting; times in whole milliseconds.
struct MeetingSourceStream {
    MeetingSourceTrack track = MeetingSourceTrack::microphone;
    // Relative to the meeting's folder, "/" between components.
    QString relativePath;
    qint64 sampleRateHz = 0;
    qint64 channels = 0;
    qint64 startOffsetMs = 0;
    // None while the length is not known.
    std::optional<qint64> durationMs;

    bool operator==(const MeetingSourceStream &) const = default;

    QJsonObject toJson() const;
    static Result<MeetingSourceStream, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
