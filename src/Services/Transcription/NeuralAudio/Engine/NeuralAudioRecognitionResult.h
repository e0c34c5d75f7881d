#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace murmelo {

// One token of a recognition, times in seconds from the start of the samples.
struct NeuralAudioTokenTiming {
    QString token;
    int tokenId = -1;
    double start = 0;
    double end = 0;
    float confidence = 0;

    bool operator==(const NeuralAudioTokenTiming &) const = default;
};

// The engine's record of one recognition pass.
struct NeuralAudioRecognitionResult {
    QString text;
    // Geometric mean of the token probabilities; 0 without tokens.
    float confidence = 0;
    double duration = 0; // seconds of audio
    double processingTime = 0; // seconds
    std::optional<std::vector<NeuralAudioTokenTiming>> tokenTimings;
    std::optional<QStringList> ctcDetectedTerms;
    std::optional<QStringList> ctcAppliedTerms;
};

} // namespace murmelo
