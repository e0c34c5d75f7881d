#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioRecognitionResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace murmelo {

// A dictionary term the recogniser can spell, with the other ways it may be said.
struct NeuralAudioVocabularyTerm {
    QString term;
    QStringList aliases;

    bool operator==(const NeuralAudioVocabularyTerm &) const = default;
};

// What the rescorer decided about one stretch of the transcript that resembles a term.
struct NeuralAudioRescoreRecord {
    QString word;
    float score = 0; // similarity of the word to the term or alias
    std::optional<QString> replacementWord;
    std::optional<float> replacementScore; // the combined confidence
    bool apply = false;
    QString reason;

    bool operator==(const NeuralAudioRescoreRecord &) const = default;
};

struct NeuralAudioRescoreOutput {
    QString text;
    std::vector<NeuralAudioRescoreRecord> records;
};

// Our rescorer of a greedy transcript with the keyword pass (a hotword decode of the
// same samples): a word like a term is replaced by the term where the keyword pass
// heard that term or one of its aliases at the same time, with enough confidence.
namespace NeuralAudioDictionaryRescorer {

inline constexpr float minimumSimilarity = 0.52f;
inline constexpr float minimumCombinedConfidence = 0.54f;

// 1 − edit distance / longer length, over lowercase letters and digits; 0..1.
float similarity(const QString &a, const QString &b);
// Whether some run of transcript words resembles a term or alias (at `minSimilarity`)
// without already being the term.
bool hasCandidate(const QString &text, const QList<NeuralAudioVocabularyTerm> &terms, float minSimilarity);
// Combined confidence = mean of the similarity and the keyword pass's confidence in
// the heard term; a replacement applies at `minCombined` or more.
NeuralAudioRescoreOutput rescore(const NeuralAudioRecognitionResult &transcript,
    const NeuralAudioRecognitionResult &keywordPass, const QList<NeuralAudioVocabularyTerm> &terms,
    float minSimilarity = minimumSimilarity, float minCombined = minimumCombinedConfidence);

} // namespace NeuralAudioDictionaryRescorer

} // namespace murmelo
