#include "TextProcessing/TextProcessingPipeline.h"

#include "TextProcessing/CleanupStage.h"
#include "TextProcessing/FillerRemovalStage.h"
#include "TextProcessing/InstructionNormalizationStage.h"
#include "TextProcessing/NumberConversionStage.h"
#include "TextProcessing/ParagraphSegmentationStage.h"
#include "TextProcessing/WordReplacementStage.h"

namespace murmelo {

TextProcessingPipeline::StageList TextProcessingPipeline::defaultStages()
{
    return {
        std::make_shared<NumberConversionStage>(),
        std::make_shared<InstructionNormalizationStage>(),
        std::make_shared<FillerRemovalStage>(),
        std::make_shared<WordReplacementStage>(),
        std::make_shared<CleanupStage>(),
        std::make_shared<ParagraphSegmentationStage>(),
    };
}

TextProcessingPipeline::TextProcessingPipeline(StageList stages)
    : m_stages(std::move(stages))
{
}

TextProcessingPipeline &TextProcessingPipeline::shared()
{
    static TextProcessingPipeline pipeline;
    return pipeline;
}

TextProcessingResult TextProcessingPipeline::process(
    const QString &text, const TextProcessingSettings &settings) const
{
    if (text.isEmpty())
        return {text, TextProcessingMetrics()};
    TextProcessingContext context {settings, TextProcessingMetrics()};
    QString current = text;
    for (const auto &stage : m_stages) {
        if (settings.isEnabled(stage->feature()))
            current = stage->process(current, context);
    }
    return {current, context.metrics};
}

} // namespace murmelo
