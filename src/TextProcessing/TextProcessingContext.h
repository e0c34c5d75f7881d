#pragma once

#include "TextProcessing/TextProcessingMetrics.h"
#include "TextProcessing/TextProcessingSettings.h"

namespace murmelo {

// Handed in-out to each stage of one run.
struct TextProcessingContext {
    TextProcessingSettings settings;
    TextProcessingMetrics metrics;
};

} // namespace murmelo
