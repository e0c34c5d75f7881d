#pragma once

#include "TextProcessing/TextProcessingStage.h"

#include <QList>
#include <QStringList>

namespace murmelo {

// Breaks long dictated lines into paragraphs of mostly three or four sentences and
// tidies the line structure of every text longer than 80 characters. Always runs;
// counts nothing; records its feature as used only when the text changed.
class ParagraphSegmentationStage final : public TextProcessingStage {
public:
    struct Config {
        static constexpr int minimumCharacterCount = 80;
        static constexpr int longLineSentenceThreshold = 10;
        static constexpr int shortMinimumTrailingSentences = 2;
        static constexpr int shortMaximumSentences = 4;
        static constexpr int shortMinimumSentences = 3;
        static constexpr int longMinimumTrailingSentences = 3;
        static constexpr int longMaximumSentences = 5;
        static constexpr int longMinimumSentences = 4;
    };

    enum class LineLength { regular, long_ };

    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override;

    // One line in; the trimmed line, or its paragraphs joined by a blank line.
    static QString formatLine(const QString &line);
    // The trimmed, non-empty sentences of the text, in order.
    static QStringList splitSentences(const QString &text);
    static QList<QStringList> groupSentences(const QStringList &sentences, LineLength length);

    // User-perceived characters: a letter with its combining marks, or an emoji, counts once.
    static qsizetype characterCount(const QString &text);

private:
    const TextProcessingFeature m_feature = TextProcessingFeature::paragraphSegmentation;
};

} // namespace murmelo
