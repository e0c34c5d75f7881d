#include "TextProcessing/CleanupStage.h"

#include "TextProcessing/DottedTokenProtector.h"
#include "TextProcessing/StandaloneFilenameProtector.h"
#include "TextProcessing/TextProcessingRegex.h"
#include "TextProcessing/TextProcessingReporter.h"

namespace murmelo {

namespace {

// The text with its first code point in upper case (Unicode default mapping, which
// may give more than one character), when that code point is a lower-case letter.
QString withCapitalFirstLetter(const QString &text)
{
    if (text.isEmpty())
        return text;
    const qsizetype width
        = text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate() ? 2 : 1;
    const char32_t first = width == 2 ? QChar::surrogateToUcs4(text.at(0), text.at(1)) : text.at(0).unicode();
    if (!QChar::isLower(first))
        return text;
    return text.left(width).toUpper() + text.mid(width);
}

} // namespace

const QList<CleanupStage::PatternPair> &CleanupStage::cleanupRules()
{
    static const QList<PatternPair> rules {
        {QStringLiteral("[ \\t]{2,}"), QStringLiteral(" ")},
        {QStringLiteral("[ \\t]*\\n[ \\t]*"), QStringLiteral("\n")},
        {QStringLiteral("[,;:]+(?=[!?\\.])"), QString()},
        {QStringLiteral("(?<=[!?\\.])[,;:]+"), QString()},
        {QStringLiteral(" ([.,!?;:])"), QStringLiteral("$1")},
        {QStringLiteral("([.,!?;:])([A-Za-z])"), QStringLiteral("$1 $2")},
    };
    return rules;
}

CleanupStage::CleanupStage()
    : m_regexReplacements(compile(cleanupRules()))
{
}

QList<CleanupStage::RegexReplacement> CleanupStage::compile(const QList<PatternPair> &pairs)
{
    QList<RegexReplacement> compiled;
    for (const auto &[pattern, templ] : pairs) {
        const QRegularExpression regex = TextProcessingRegex::compile(pattern);
        if (regex.isValid()) {
            compiled.append({regex, templ});
            continue;
        }
        TextProcessingReporter::reportRegexCompileFailure(QStringLiteral("Failed to compile cleanup regex"),
            QStringLiteral("init_cleanup"), TextProcessingReporter::compileError(regex),
            TextProcessingReporter::patternProperty(pattern, 96), "compile(_:)");
    }
    return compiled;
}

QString CleanupStage::process(const QString &input, TextProcessingContext &context)
{
    QString text = input;
    text.replace(QChar(0x2014), QLatin1Char('-'));
    text.replace(QChar(0x2013), QLatin1Char('-'));

    const QStringList filenames = StandaloneFilenameProtector::protect(text);
    const QStringList dottedTokens = DottedTokenProtector::protect(text);
    for (const RegexReplacement &replacement : m_regexReplacements)
        text = TextProcessingRegex::replaceMatches(text, replacement.regex, replacement.templ);
    StandaloneFilenameProtector::restore(dottedTokens, text);
    StandaloneFilenameProtector::restore(filenames, text);

    text = text.trimmed();
    if (context.metrics.replacementsApplied == 0 && !StandaloneFilenameProtector::isStandaloneFilename(text)
        && !StandaloneFilenameProtector::startsWithStandaloneFilename(text))
        text = withCapitalFirstLetter(text);
    return text;
}

} // namespace murmelo
