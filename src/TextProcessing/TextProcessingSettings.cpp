#include "TextProcessing/TextProcessingSettings.h"

namespace murmelo {

bool TextProcessingSettings::isEnabled(TextProcessingFeature feature) const
{
    switch (feature) {
    case TextProcessingFeature::instructionNormalization:
        return normalizeInstructions;
    case TextProcessingFeature::numberConversion:
        return convertNumbers;
    case TextProcessingFeature::wordReplacement:
        return !wordReplacements.isEmpty();
    case TextProcessingFeature::fillerRemoval:
    case TextProcessingFeature::cleanup:
    case TextProcessingFeature::paragraphSegmentation:
        return true;
    }
    return true;
}

} // namespace murmelo
