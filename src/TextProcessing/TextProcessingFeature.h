#pragma once

#include "Support/EnumStrings.h"

#include <QtGlobal>

namespace murmelo {

// The six stages of the text pipeline. The raw strings are the names under which
// features are reported in diagnostics and analytics. Declaration order is not the
// run order (see TextProcessingPipeline::defaultStages()).
enum class TextProcessingFeature : quint8 {
    instructionNormalization,
    fillerRemoval,
    numberConversion,
    wordReplacement,
    cleanup,
    paragraphSegmentation,
};

template <> struct EnumStrings<TextProcessingFeature> {
    static constexpr std::array entries {
        EnumEntry {TextProcessingFeature::instructionNormalization, "instruction_normalization"},
        EnumEntry {TextProcessingFeature::fillerRemoval, "filler_removal"},
        EnumEntry {TextProcessingFeature::numberConversion, "number_conversion"},
        EnumEntry {TextProcessingFeature::wordReplacement, "word_replacement"},
        EnumEntry {TextProcessingFeature::cleanup, "cleanup"},
        EnumEntry {TextProcessingFeature::paragraphSegmentation, "paragraph_segmentation"},
    };
};

} // namespace murmelo
