#include "TextProcessing/FillerRemovalStage.h"

#include "TextProcessing/TextProcessingRegex.h"
#include "TextProcessing/TextProcessingReporter.h"

namespace murmelo {

namespace {

const QString space = QStringLiteral(" ");

void reportCompileFailure(
    const QRegularExpression &regex, const QString &pattern, const QString &message, const char *function)
{
    TextProcessingReporter::reportRegexCompileFailure(message, QStringLiteral("compile_fillers"),
        TextProcessingReporter::compileError(regex), TextProcessingReporter::patternProperty(pattern, 96),
        function);
}

} // namespace

const QString &FillerRemovalStage::fillerCore()
{
    static const QString core = QStringLiteral("(?:uhm+|uh+|um+|erm+|ehm+|hm+|a+hem+)");
    return core;
}

const QStringList &FillerRemovalStage::alwaysRemovePatterns()
{
    static const QStringList patterns {
        QStringLiteral("(?i)\\buh+(?!\\w)\\b"),
        QStringLiteral("(?i)\\buhm+\\b"),
        QStringLiteral("(?i)\\berm+\\b"),
        QStringLiteral("(?i)\\behm+\\b"),
        QStringLiteral("(?i)\\bhm+\\b"),
        QStringLiteral("(?i)\\ba+hem+\\b"),
        QStringLiteral("(?i)\\buh[-\\s]*huh\\b"),
        QStringLiteral("(?i)\\buh[-\\s]*uh\\b"),
        QStringLiteral("(?i)\\bmm[-\\s]*hmm\\b"),
    };
    return patterns;
}

const QList<FillerRemovalStage::PatternPair> &FillerRemovalStage::targetedPatterns()
{
    // The dash class names the en and em dash by code point: PCRE2 has no \u escape.
    static const QList<PatternPair> patterns {
        {QStringLiteral("(?i)^\\s*\\(?") + fillerCore() + QStringLiteral("\\)?(?:\\s*,\\s*|\\s+)"),
            QString()},
        {QStringLiteral("(?i)(?<=[.?!]\\s)\\(?") + fillerCore() + QStringLiteral("\\)?(?:\\s*,\\s*|\\s+)"),
            QString()},
        {QStringLiteral("(?i)\\s*,\\s*\\(?") + fillerCore() + QStringLiteral("\\b\\)?(?:\\s*,\\s*)?"), space},
        {QStringLiteral("(?i)\\(\\s*") + fillerCore() + QStringLiteral("\\s*\\)"), space},
        {QStringLiteral("(?i)\\s*[-\\x{2013}\\x{2014}]\\s*\\(?") + fillerCore()
                + QStringLiteral("\\b\\)?\\s*[-\\x{2013}\\x{2014}]?"),
            space},
    };
    return patterns;
}

const QList<FillerRemovalStage::PatternPair> &FillerRemovalStage::contextualPatterns()
{
    static const QList<PatternPair> patterns {
        {QStringLiteral("(?i)(?:(?<=^)|(?<=[.?!]\\s))(?:well|actually|basically|anyway|now)\\s*,\\s+"),
            space},
        {QStringLiteral("(?i)(?:(?<=^)|(?<=[.?!]\\s))so\\s*,\\s+(?!that\\b)"), space},
        {QStringLiteral("(?i)\\s*,\\s*(?:you\\s+know|y'?know|ya\\s+know|i\\s+mean|you\\s+see)\\s*,\\s*"),
            space},
        {QStringLiteral("(?i)\\(\\s*(?:you\\s+know|y'?know|ya\\s+know|i\\s+mean|you\\s+see)\\s*\\)"), space},
    };
    return patterns;
}

FillerRemovalStage::FillerRemovalStage()
{
    for (const QString &pattern : alwaysRemovePatterns()) {
        if (auto regex = compile(pattern))
            m_alwaysRemoveRegex.append(*regex);
    }
    for (const PatternPair &pair : targetedPatterns()) {
        if (auto replacement = compileReplacements(pair))
            m_targetedReplacements.append(*replacement);
    }
    for (const PatternPair &pair : contextualPatterns()) {
        if (auto replacement = compileReplacements(pair))
            m_contextualReplacements.append(*replacement);
    }
}

std::optional<QRegularExpression> FillerRemovalStage::compile(const QString &pattern)
{
    QRegularExpression regex = TextProcessingRegex::compile(pattern);
    if (regex.isValid())
        return regex;
    reportCompileFailure(regex, pattern, QStringLiteral("Failed to compile filler regex"), "compile(_:)");
    return std::nullopt;
}

std::optional<FillerRemovalStage::RegexReplacement> FillerRemovalStage::compileReplacements(
    const PatternPair &pair)
{
    QRegularExpression regex = TextProcessingRegex::compile(pair.first);
    if (regex.isValid())
        return RegexReplacement {regex, pair.second};
    reportCompileFailure(regex, pair.first, QStringLiteral("Failed to compile filler replacement regex"),
        "compileReplacements(_:)");
    return std::nullopt;
}

QString FillerRemovalStage::process(const QString &input, TextProcessingContext &context)
{
    QString text = input;
    qint64 removed = 0;
    for (const RegexReplacement &replacement : m_targetedReplacements)
        removed += TextProcessingRegex::replaceMatchesCounting(text, replacement.regex, replacement.templ);
    for (const QRegularExpression &regex : m_alwaysRemoveRegex)
        removed += TextProcessingRegex::replaceMatchesCounting(text, regex, space);
    for (const RegexReplacement &replacement : m_contextualReplacements)
        removed += TextProcessingRegex::replaceMatchesCounting(text, replacement.regex, replacement.templ);
    if (removed > 0) {
        context.metrics.fillersRemoved += removed;
        context.metrics.usedFeatures.insert(m_feature);
    }
    return text;
}

} // namespace murmelo
