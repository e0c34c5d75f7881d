#pragma once

#include "Support/DecodingError.h"
#include "Support/EnumStrings.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo {

// One word with its span and optional speaker attribution.
struct SpeechTranscriptWord {
    enum class Kind { word };

    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<QString> speakerID;
    std::optional<double> confidence;
    Kind kind = Kind::word;

    bool operator==(const SpeechTranscriptWord &other) const;

    // "speakerID" and "confidence" are written only when present.
    QJsonObject toJson() const;
    // "kind" is required and must be "word".
    static Result<SpeechTranscriptWord, DecodingErrorKind> fromJson(const QJsonObject &object);
};

template <> struct EnumStrings<SpeechTranscriptWord::Kind> {
    static constexpr std::array entries {EnumEntry {SpeechTranscriptWord::Kind::word, "word"}};
};

size_t qHash(const SpeechTranscriptWord &word, size_t seed = 0) noexcept;

} // namespace murmelo
