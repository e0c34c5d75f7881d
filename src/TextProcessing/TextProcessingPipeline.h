#pragma once

#include "TextProcessing/TextProcessingResult.h"
#include "TextProcessing/TextProcessingSettings.h"
#include "TextProcessing/TextProcessingStage.h"

#include <QList>
#include <QString>

#include <memory>

namespace murmelo {

// The fixed sequence of text stages every transcript passes. A run is synchronous,
// takes no lock of its own and may run on several threads at once: per-run state is
// in the context, and the stage list never changes after construction.
class TextProcessingPipeline {
public:
    using StageList = QList<std::shared_ptr<TextProcessingStage>>;

    // One new instance of each stage, in run order: number conversion, instruction
    // normalisation, filler removal, word replacement, clean-up, paragraph segmentation.
    static StageList defaultStages();

    explicit TextProcessingPipeline(StageList stages = defaultStages());

    // The one process-wide pipeline, built on first use.
    static TextProcessingPipeline &shared();

    const StageList &stages() const { return m_stages; }

    // An empty text comes back at once with zero metrics; otherwise every stage that
    // the settings switch on runs, in order, over the output of the one before.
    TextProcessingResult process(const QString &text, const TextProcessingSettings &settings) const;

private:
    const StageList m_stages;
};

} // namespace murmelo
