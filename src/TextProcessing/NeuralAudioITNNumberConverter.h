#pragma once

#include "TextProcessing/NeuralAudioITNNormalizing.h"
#include "TextProcessing/TextProcessingMetrics.h"

#include <QString>

namespace murmelo {

// Spoken numbers to digits through the inverse text normaliser, for the number
// conversion stage (with metrics) and for callers that convert transcripts directly.
// A missing normaliser leaves the text unchanged, counts an error and is reported once
// per process. Safe on any thread.
class NeuralAudioITNNumberConverter {
public:
    NeuralAudioITNNumberConverter() = delete;

    // The process-wide normaliser: the built-in English one.
    static const NeuralAudioITNNormalizing &defaultNormalizer();
    static bool isNativeAvailable();

    // Adds 1 to numberConversions when the text changed, or to numberConversionErrors
    // when the normaliser is missing.
    static QString convert(const QString &text, TextProcessingMetrics &metrics,
        const NeuralAudioITNNormalizing &normalizer = defaultNormalizer());
    // With the default normaliser and throw-away metrics.
    static QString convert(const QString &text);

    static void reportUnavailableOnce();

    // Forgets that the missing normaliser was reported. For tests.
    static void resetReportedUnavailableForTesting();
};

} // namespace murmelo
