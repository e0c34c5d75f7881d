#pragma once

#include "Services/Transcription/TranscriptionBackendError.h"
#include "Support/DecodingError.h"

#include <QJsonObject>

#include <tl/expected.hpp>

namespace murmelo {

// How many speakers to look for in one track. Any count is representable; refusal
// happens only in validated(). Stored in meeting manifests in its JSON form:
// {"automatic":{}}, {"exact":{"_0":3}}, {"range":{"min":2,"max":5}}.
struct SpeechSpeakerConstraint {
    enum class Kind { automatic, exact, range };

    Kind kind = Kind::automatic;
    qint64 count = 0; // exact
    qint64 min = 0; // range
    qint64 max = 0; // range

    static SpeechSpeakerConstraint automatic() { return {}; }
    static SpeechSpeakerConstraint exact(qint64 speakers) { return {Kind::exact, speakers, 0, 0}; }
    static SpeechSpeakerConstraint range(qint64 min, qint64 max) { return {Kind::range, 0, min, max}; }

    bool operator==(const SpeechSpeakerConstraint &other) const;

    // The constraint itself, or invalidSpeakerConstraint with the reason.
    tl::expected<SpeechSpeakerConstraint, TranscriptionBackendError> validated() const;

    QJsonObject toJson() const;
    // Exactly one of "automatic", "exact", "range" must be present; reading validates nothing.
    static Result<SpeechSpeakerConstraint, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
