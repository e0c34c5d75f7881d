#include "TextProcessing/TextProcessingUtility.h"

#include "TextProcessing/ParagraphSegmentationStage.h"

namespace murmelo {

TextProcessingPipeline &TextProcessingUtility::pipeline()
{
    return TextProcessingPipeline::shared();
}

TextProcessingResult TextProcessingUtility::process(
    const QString &text, const TextProcessingSettings &settings)
{
    return pipeline().process(text, settings);
}

QString TextProcessingUtility::formatParagraphs(const QString &text)
{
    if (text.isEmpty())
        return text;

    ParagraphSegmentationStage stage;
    TextProcessingContext context {
        TextProcessingSettings {.normalizeInstructions = false, .convertNumbers = true},
        TextProcessingMetrics()};
    const QString formatted = stage.process(text, context);
    if (formatted.contains(QStringLiteral("\n\n")))
        return formatted;

    const QString trimmed = formatted.trimmed();
    if (ParagraphSegmentationStage::characterCount(trimmed) <= formattingMinimumCharacterCount)
        return formatted;
    const QStringList sentences = ParagraphSegmentationStage::splitSentences(trimmed);
    if (sentences.size() < 3)
        return formatted;

    const qsizetype groupSize
        = sentences.size() < formattingSentenceThreshold ? formattingShortGroupSize : formattingLongGroupSize;
    QStringList paragraphs;
    for (qsizetype start = 0; start < sentences.size(); start += groupSize)
        paragraphs.append(sentences.mid(start, groupSize).join(QLatin1Char(' ')));
    return paragraphs.join(QStringLiteral("\n\n"));
}

TextProcessingUtility::ReplacementValidation TextProcessingUtility::validateReplacement(
    const QString &original, const QString &replacement)
{
    const QString trimmedOriginal = original.trimmed();
    const QString trimmedReplacement = replacement.trimmed();
    if (trimmedOriginal.isEmpty())
        return {false, QStringLiteral("Original word cannot be empty")};
    if (trimmedReplacement.isEmpty())
        return {true, std::nullopt};
    if (trimmedOriginal == trimmedReplacement)
        return {false, QStringLiteral("Original and replacement cannot be the same")};
    return {true, std::nullopt};
}

} // namespace murmelo
