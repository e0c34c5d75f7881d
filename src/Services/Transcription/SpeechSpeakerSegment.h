#pragma once

#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>

namespace murmelo {

// One speaker turn.
struct SpeechSpeakerSegment {
    QString speakerID;
    double startTime = 0;
    double endTime = 0;
    QString text;

    bool operator==(const SpeechSpeakerSegment &other) const;

    QJsonObject toJson() const;
    static Result<SpeechSpeakerSegment, DecodingErrorKind> fromJson(const QJsonObject &object);
};

size_t qHash(const SpeechSpeakerSegment &segment, size_t seed = 0) noexcept;

} // namespace murmelo
