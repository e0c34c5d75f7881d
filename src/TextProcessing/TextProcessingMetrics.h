#pragma once

#include "TextProcessing/TextProcessingFeatureSet.h"

#include <QtGlobal>

namespace murmelo {

// What one pipeline run did. Every run starts from the zero value; counters only grow.
struct TextProcessingMetrics {
    qint64 fillersRemoved = 0;
    // Texts that number conversion changed (at most one per run).
    qint64 numberConversions = 0;
    qint64 replacementsApplied = 0;
    qint64 instructionConversions = 0;
    // Filler patterns are checked once, when the stage is built; nothing counts here.
    qint64 fillerErrors = 0;
    qint64 numberConversionErrors = 0;
    qint64 replacementErrors = 0;
    qint64 caseSensitiveReplacementsApplied = 0;
    // Stages that changed the text or applied a rule in this run.
    TextProcessingFeatureSet usedFeatures;
    // Stages that met an error in this run.
    TextProcessingFeatureSet errorStages;

    bool operator==(const TextProcessingMetrics &) const = default;
};

} // namespace murmelo
