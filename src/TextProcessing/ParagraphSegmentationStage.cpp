#include "TextProcessing/ParagraphSegmentationStage.h"

#include <QTextBoundaryFinder>

namespace murmelo {

namespace {

const QString lineBreak = QStringLiteral("\n");
const QString blankLine = QStringLiteral("\n\n");

// Space separators (the no-break space included) and the tab; never a line break.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

struct GroupLimits {
    int maximum;
    int minimum;
    int trailing;
};

GroupLimits limitsFor(ParagraphSegmentationStage::LineLength length)
{
    using Config = ParagraphSegmentationStage::Config;
    if (length == ParagraphSegmentationStage::LineLength::long_)
        return {
            Config::longMaximumSentences, Config::longMinimumSentences, Config::longMinimumTrailingSentences};
    return {
        Config::shortMaximumSentences, Config::shortMinimumSentences, Config::shortMinimumTrailingSentences};
}

} // namespace

QString ParagraphSegmentationStage::process(const QString &text, TextProcessingContext &context)
{
    if (characterCount(text) <= Config::minimumCharacterCount)
        return text;

    QStringList pieces;
    for (const QString &piece : text.split(blankLine)) {
        QStringList lines;
        for (const QString &line : piece.split(lineBreak)) {
            const QString formatted = formatLine(line);
            if (!formatted.isEmpty())
                lines.append(formatted);
        }
        const QString joined = lines.join(lineBreak);
        if (!joined.isEmpty())
            pieces.append(joined);
    }
    const QString result = pieces.join(blankLine);
    if (result != text)
        context.metrics.usedFeatures.insert(m_feature);
    return result;
}

QString ParagraphSegmentationStage::formatLine(const QString &line)
{
    const QString trimmed = trimmedHorizontally(line);
    if (trimmed.isEmpty())
        return {};
    const QStringList sentences = splitSentences(trimmed);
    const LineLength length
        = sentences.size() > Config::longLineSentenceThreshold ? LineLength::long_ : LineLength::regular;
    if (sentences.size() <= limitsFor(length).maximum)
        return trimmed;

    QStringList paragraphs;
    for (const QStringList &paragraph : groupSentences(sentences, length))
        paragraphs.append(paragraph.join(QLatin1Char(' ')));
    return paragraphs.join(blankLine);
}

QStringList ParagraphSegmentationStage::splitSentences(const QString &text)
{
    QStringList sentences;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString sentence = text.mid(start, end - start).trimmed();
        if (!sentence.isEmpty())
            sentences.append(sentence);
        start = end;
    }
    return sentences;
}

QList<QStringList> ParagraphSegmentationStage::groupSentences(const QStringList &sentences, LineLength length)
{
    const GroupLimits limits = limitsFor(length);
    if (sentences.size() <= limits.maximum)
        return {sentences};

    QList<QStringList> paragraphs;
    QStringList current;
    for (qsizetype index = 0; index < sentences.size(); ++index) {
        current.append(sentences.at(index));
        const qsizetype remaining = sentences.size() - index - 1;
        const bool full = current.size() == limits.maximum;
        const bool enough
            = current.size() >= limits.minimum && (remaining == 0 || remaining >= limits.trailing);
        if (full || enough)
            paragraphs.append(std::exchange(current, {}));
    }
    if (!current.isEmpty()) {
        if (current.size() < limits.trailing && !paragraphs.isEmpty())
            paragraphs.last().append(current);
        else
            paragraphs.append(current);
    }
    return paragraphs;
}

qsizetype ParagraphSegmentationStage::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace murmelo
