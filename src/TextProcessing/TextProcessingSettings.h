#pragma once

#include "Settings/WordReplacementRule.h"
#include "TextProcessing/TextProcessingFeature.h"

namespace murmelo {

// The switches of one pipeline run. The caller builds it from the user's settings
// (instruction normalisation, number conversion, word replacements).
struct TextProcessingSettings {
    bool normalizeInstructions = false;
    bool convertNumbers = true;
    WordReplacementRules wordReplacements;

    // Instruction normalisation and number conversion follow their switches, word
    // replacement runs when there is at least one rule, the other stages always run.
    bool isEnabled(TextProcessingFeature feature) const;
};

} // namespace murmelo
