#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioRecognitionResult.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioDictionaryPerformance.h"

namespace murmelo {

// What one batch recognition of the worker returns.
struct NeuralAudioBatchTranscriptionOutput {
    QString text;
    double duration = 0;
    double processingTime = 0;
    std::optional<float> confidence;
    std::optional<std::vector<NeuralAudioTokenTiming>> tokenTimings;
    std::optional<QStringList> ctcDetectedTerms;
    std::optional<QStringList> ctcAppliedTerms;
    std::optional<NeuralAudioDictionaryPerformance> dictionaryPerformance;

    static NeuralAudioBatchTranscriptionOutput fromResult(const NeuralAudioRecognitionResult &result,
        std::optional<NeuralAudioDictionaryPerformance> performance)
    {
        return {result.text, result.duration, result.processingTime, result.confidence, result.tokenTimings,
            result.ctcDetectedTerms, result.ctcAppliedTerms, performance};
    }
    NeuralAudioRecognitionResult recognitionResult(const QString &newText) const
    {
        return {newText, confidence.value_or(0.0f), duration, processingTime, tokenTimings, ctcDetectedTerms,
            ctcAppliedTerms};
    }
};

} // namespace murmelo
