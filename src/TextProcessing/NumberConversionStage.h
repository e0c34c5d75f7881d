#pragma once

#include "TextProcessing/NeuralAudioITNNormalizing.h"
#include "TextProcessing/TextProcessingStage.h"

namespace murmelo {

// The first stage: hands the whole transcript to the inverse text normaliser.
class NumberConversionStage final : public TextProcessingStage {
public:
    // The process-wide normaliser.
    NumberConversionStage();
    // Another normaliser, which must outlive the stage.
    explicit NumberConversionStage(const NeuralAudioITNNormalizing &normalizer);

    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override;

private:
    const TextProcessingFeature m_feature = TextProcessingFeature::numberConversion;
    const NeuralAudioITNNormalizing &m_normalizer;
};

} // namespace murmelo
