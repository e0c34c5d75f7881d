#pragma once

#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>

namespace murmelo {

// One token as the recogniser emitted it, with its span in seconds from the start of
// the transcribed audio. Text compares under canonical equivalence (equal NFC forms).
struct SpeechTokenTiming {
    QString token;
    double startTime = 0;
    double endTime = 0;

    bool operator==(const SpeechTokenTiming &other) const;

    QJsonObject toJson() const;
    // Unknown keys are dropped; a missing or mistyped required key fails.
    static Result<SpeechTokenTiming, DecodingErrorKind> fromJson(const QJsonObject &object);
};

size_t qHash(const SpeechTokenTiming &timing, size_t seed = 0) noexcept;

} // namespace murmelo
