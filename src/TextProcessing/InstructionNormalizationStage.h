#pragma once

#include "TextProcessing/TextProcessingStage.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <utility>

namespace murmelo {

// Turns dictation commands spoken as words into what they stand for: punctuation
// ("comma", "question mark"), line breaks ("new line", "double new paragraph") and
// file and path names ("source slash main dot py"). Runs when the user asks for it.
// Immutable after construction; safe on any thread.
class InstructionNormalizationStage final : public TextProcessingStage {
public:
    struct ReplacementPattern {
        QRegularExpression regex;
        QString templ;
    };

    struct FilenameToken {
        QString text;
        QString lowercased;
        // UTF-16 positions in the text.
        qsizetype start = 0;
        qsizetype end = 0;
    };

    struct FilenameMatch {
        qsizetype start = 0;
        qsizetype end = 0;
        QString name;
        qsizetype nextIndex = 0;
    };

    InstructionNormalizationStage();

    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override;

    // Writes spoken punctuation R for every match; returns how many marks were written.
    static qint64 applyPunctuationPattern(
        const QRegularExpression &regex, const QString &replacement, QString &text);
    // Replaces every spoken line-break command (and a mark said right after it).
    static qint64 applyLineBreakPattern(
        const QRegularExpression &regex, const QString &lineBreak, QString &text);

    // Spoken file and path names joined into their written form; returns how many.
    static qint64 convertSpokenFilenames(QString &text);
    static QList<FilenameToken> filenameTokens(const QString &text);
    static std::optional<FilenameMatch> matchSpokenFilename(
        const QList<FilenameToken> &tokens, qsizetype start, const QString &text);
    static std::optional<QString> parsePlainSegment(const QList<FilenameToken> &tokens, qsizetype &cursor);
    static std::optional<QString> parseSeparator(const QList<FilenameToken> &tokens, qsizetype &cursor);
    static std::optional<QString> parseDotFileSegment(const QList<FilenameToken> &tokens, qsizetype &cursor);
    static bool looksLikeFilename(const QString &name);
    static bool isKnownDotFile(const QString &name);
    static bool isPrecededByVerb(qsizetype start, const QList<FilenameToken> &tokens);
    // Only white space (or nothing) between neighbouring tokens [first, last).
    static bool tokensAreWhitespaceSeparated(
        const QList<FilenameToken> &tokens, qsizetype first, qsizetype last, const QString &text);

private:
    const TextProcessingFeature m_feature = TextProcessingFeature::instructionNormalization;
    QList<ReplacementPattern> m_homophoneFixes;
    QList<std::pair<QRegularExpression, QString>> m_punctuationPatterns;
    std::optional<QRegularExpression> m_doubleNewlineRegex;
    std::optional<QRegularExpression> m_newlineRegex;
    std::optional<QRegularExpression> m_trailingNewlineWhitespaceRegex;
    std::optional<QRegularExpression> m_leadingNewlineWhitespaceRegex;
};

} // namespace murmelo
