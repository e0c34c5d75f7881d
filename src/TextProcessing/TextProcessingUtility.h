#pragma once

#include "TextProcessing/TextProcessingPipeline.h"
#include "TextProcessing/TextProcessingResult.h"
#include "TextProcessing/TextProcessingSettings.h"

#include <QString>

#include <optional>

namespace murmelo {

// The door through which the rest of the application reaches text processing.
class TextProcessingUtility {
public:
    static constexpr int formattingMinimumCharacterCount = 80;
    static constexpr int formattingSentenceThreshold = 8;
    static constexpr int formattingShortGroupSize = 2;
    static constexpr int formattingLongGroupSize = 3;

    struct ReplacementValidation {
        bool isValid = true;
        // Present exactly when the rule is refused.
        std::optional<QString> errorMessage;

        bool operator==(const ReplacementValidation &) const = default;
    };

    TextProcessingUtility() = delete;

    // The shared pipeline.
    static TextProcessingPipeline &pipeline();

    // Runs the shared pipeline with the switches the caller read from the user's
    // settings (instruction normalisation, number conversion, word replacements, in
    // that order), read once at the call.
    static TextProcessingResult process(const QString &text, const TextProcessingSettings &settings);

    // The paragraph stage by itself; when that leaves one block of three or more
    // sentences longer than 80 characters, paragraphs of two sentences (three from
    // eight sentences on).
    static QString formatParagraphs(const QString &text);

    // Checks a word-replacement rule before the editor stores it.
    static ReplacementValidation validateReplacement(const QString &original, const QString &replacement);
};

} // namespace murmelo
