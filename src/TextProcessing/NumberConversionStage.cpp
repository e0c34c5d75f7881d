#include "TextProcessing/NumberConversionStage.h"

#include "TextProcessing/NeuralAudioITNNumberConverter.h"

namespace murmelo {

NumberConversionStage::NumberConversionStage()
    : NumberConversionStage(NeuralAudioITNNumberConverter::defaultNormalizer())
{
}

NumberConversionStage::NumberConversionStage(const NeuralAudioITNNormalizing &normalizer)
    : m_normalizer(normalizer)
{
}

QString NumberConversionStage::process(const QString &text, TextProcessingContext &context)
{
    TextProcessingMetrics &metrics = context.metrics;
    const qint64 conversionsBefore = metrics.numberConversions;
    const qint64 errorsBefore = metrics.numberConversionErrors;
    const QString result = NeuralAudioITNNumberConverter::convert(text, metrics, m_normalizer);
    if (metrics.numberConversions > conversionsBefore)
        metrics.usedFeatures.insert(m_feature);
    if (metrics.numberConversionErrors > errorsBefore)
        metrics.errorStages.insert(m_feature);
    return result;
}

} // namespace murmelo
