#pragma once

#include "Services/Transcription/SpeechSpeakerSegment.h"
#include "Services/Transcription/SpeechTokenTiming.h"
#include "Services/Transcription/SpeechTranscriptWord.h"

#include <QList>
#include <QString>

#include <optional>

namespace murmelo {

// The result of one transcription, the same from every local engine. An absent
// list differs from an empty one. Only the two dictionary counts change after
// construction. Neither comparable nor coded.
struct SpeechTranscriptionResult {
    QString text;
    double duration = 0;
    std::optional<QList<SpeechTokenTiming>> tokenTimings;
    std::optional<QList<SpeechTranscriptWord>> words;
    std::optional<QList<SpeechSpeakerSegment>> speakerSegments;
    std::optional<qint64> dictionaryDetectedTermsCount;
    std::optional<qint64> dictionaryAppliedTermsCount;
};

// Decodes a list such as the Whisper host's "tokenTimings"; any bad element fails it.
Result<QList<SpeechTokenTiming>, DecodingErrorKind> decodeTokenTimings(const QJsonValue &value);

} // namespace murmelo
