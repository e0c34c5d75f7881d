#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"

#include <vector>

namespace murmelo {

// One pass over a long recording needs memory in proportion to its length, so
// recordings over a minute are recognised in pieces of at most 30 s, cut in the
// pauses the voice activity detector finds, and the pieces' results joined.
namespace NeuralAudioLongAudio {

inline constexpr qint64 sampleRate = 16000;
inline constexpr qint64 splitAbove = 60 * sampleRate;
inline constexpr qint64 maxPiece = 30 * sampleRate;

struct Piece {
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const Piece &) const = default;
};

// Consecutive pieces covering [0, total), none longer than maxPiece. Each cut lies in
// the middle of a pause between two spans of speech, the latest such pause that keeps
// the piece within maxPiece; where speech runs on without a pause, the cut falls at
// maxPiece.
std::vector<Piece> cutAtPauses(
    const std::vector<NeuralAudioSpeechSpan> &speech, qint64 total, qint64 maxPiece);

// Joins the results of consecutive pieces: texts with `separator`, token times moved
// by each piece's start, confidence the geometric mean over all tokens again, term
// lists without repeats. `total` samples give the duration.
NeuralAudioRecognitionResult merge(const std::vector<Piece> &pieces,
    const std::vector<NeuralAudioRecognitionResult> &results, qint64 total, const QString &separator);

} // namespace NeuralAudioLongAudio

} // namespace murmelo
