#include "TextProcessing/InstructionNormalizationStage.h"

#include "TextProcessing/SpokenFilenameScanner.h"
#include "TextProcessing/StandaloneFilenameProtector.h"
#include "TextProcessing/TextProcessingRegex.h"
#include "TextProcessing/TextProcessingReporter.h"
#include "TextProcessing/WordSet.h"

#include <QHash>
#include <QSet>

namespace murmelo {

namespace {

const QString returnPreserved = QStringLiteral("in__RETURN_PRESERVED__");
const QString returnToPreserved = QStringLiteral("__RETURN_TO_PRESERVED__");
const QString trailingMarks = QStringLiteral(".,!?;:");

const char *const initFunction = "init()";

std::optional<QRegularExpression> compileReported(
    const QString &pattern, const QString &message, const AnalyticsProperties &extraProperties = {})
{
    QRegularExpression regex = TextProcessingRegex::compile(pattern);
    if (regex.isValid())
        return regex;
    TextProcessingReporter::reportRegexCompileFailure(
        message, QStringLiteral("init_pipeline"), std::nullopt, extraProperties, initFunction);
    return std::nullopt;
}

const QHash<QString, QString> &separatorWords()
{
    static const QHash<QString, QString> words {
        {QStringLiteral("dot"), QStringLiteral(".")},
        {QStringLiteral("slash"), QStringLiteral("/")},
        {QStringLiteral("backslash"), QStringLiteral("\\")},
        {QStringLiteral("underscore"), QStringLiteral("_")},
        {QStringLiteral("dash"), QStringLiteral("-")},
        {QStringLiteral("hyphen"), QStringLiteral("-")},
    };
    return words;
}

const QSet<QString> &filenameVerbs()
{
    static const QSet<QString> words = wordSet({"cat", "check", "create", "delete", "edit", "fix", "make",
        "open", "read", "remove", "rename", "save", "show", "update", "view", "write"});
    return words;
}

const QSet<QString> &nonStarterWords()
{
    static const QSet<QString> words = wordSet({"a", "an", "it", "me", "that", "the", "this"});
    return words;
}

const QRegularExpression &filenameTokenRegex()
{
    static const QRegularExpression regex = TextProcessingRegex::compile(QStringLiteral("[A-Za-z0-9]+"));
    return regex;
}

bool isEnvName(const QString &name)
{
    return name == QLatin1String(".env") || name.startsWith(QLatin1String(".env."));
}

// The last piece of the name split at "/" and "\", empty pieces dropped.
std::optional<QString> lastPathComponent(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.last();
}

// The last non-white-space position before `position`, or -1.
qsizetype lastNonSpaceBefore(const QString &text, qsizetype position)
{
    qsizetype index = position - 1;
    while (index >= 0 && text.at(index).isSpace())
        --index;
    return index;
}

qsizetype firstNonSpaceFrom(const QString &text, qsizetype position)
{
    qsizetype index = position;
    while (index < text.size() && text.at(index).isSpace())
        ++index;
    return index;
}

struct MatchRange {
    qsizetype start;
    qsizetype end;
};

QList<MatchRange> matchRanges(const QRegularExpression &regex, const QString &text)
{
    QList<MatchRange> ranges;
    QRegularExpressionMatchIterator matches = regex.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        ranges.append({match.capturedStart(), match.capturedEnd()});
    }
    return ranges;
}

bool fitsText(const MatchRange &range, const QString &text)
{
    return range.start >= 0 && range.start <= range.end && range.end <= text.size();
}

} // namespace

InstructionNormalizationStage::InstructionNormalizationStage()
{
    const struct {
        const char *pattern;
        const char *templ;
        bool reported;
    } homophones[] = {
        {"(?i)(?<!\\S)call\\s+my(?=\\s+(?:new\\s+line|newline)(?:\\s|$))", "comma", true},
        {"(?i)\\bin\\s+return\\b", "in__RETURN_PRESERVED__", false},
        {"(?i)\\breturn\\s+to\\b", "__RETURN_TO_PRESERVED__", false},
    };
    for (const auto &entry : homophones) {
        QRegularExpression regex = TextProcessingRegex::compile(QString::fromLatin1(entry.pattern));
        if (regex.isValid()) {
            m_homophoneFixes.append({regex, QString::fromLatin1(entry.templ)});
        } else if (entry.reported) {
            TextProcessingReporter::reportRegexCompileFailure(
                QStringLiteral("Failed to compile homophone regex"), QStringLiteral("init_pipeline"),
                std::nullopt, TextProcessingReporter::patternProperty(QStringLiteral("call my"), 64),
                initFunction);
        }
    }

    const QString markLookahead = QStringLiteral("(?=(?:\\s|[.,!?;:]|$))");
    const struct {
        const char *word;
        const char *mark;
    } punctuation[] = {
        {"comma", ","},
        {"period", "."},
        {"question\\s+mark", "?"},
        {"exclamation\\s+mark", "!"},
        {"colon", ":"},
        {"semicolon", ";"},
        {"dash", "-"},
    };
    for (const auto &entry : punctuation) {
        const QString pattern
            = QStringLiteral("(?i)(?<!\\S)") + QString::fromLatin1(entry.word) + markLookahead;
        if (auto regex = compileReported(pattern, QStringLiteral("Failed to compile punctuation regex"),
                TextProcessingReporter::patternProperty(pattern, 96)))
            m_punctuationPatterns.append({*regex, QString::fromLatin1(entry.mark)});
    }

    m_doubleNewlineRegex = compileReported(
        QStringLiteral("(?i)(?<!\\S)double\\s+(?:new\\s+line|newline|new\\s+paragraph|return)")
            + markLookahead,
        QStringLiteral("Failed to compile double newline regex"));
    m_newlineRegex = compileReported(
        QStringLiteral("(?i)(?<!\\S)(?:new\\s+line|newline|new\\s+paragraph|return)") + markLookahead,
        QStringLiteral("Failed to compile newline regex"));
    m_trailingNewlineWhitespaceRegex = compileReported(
        QStringLiteral("[ \\t]*\\n"), QStringLiteral("Failed to compile trailing newline whitespace regex"));
    m_leadingNewlineWhitespaceRegex = compileReported(
        QStringLiteral("\\n[ \\t]+"), QStringLiteral("Failed to compile leading newline whitespace regex"));
}

QString InstructionNormalizationStage::process(const QString &input, TextProcessingContext &context)
{
    if (!context.settings.normalizeInstructions)
        return input;

    QString text = input;
    qint64 total = 0;
    for (const ReplacementPattern &fix : m_homophoneFixes)
        total += TextProcessingRegex::replaceMatchesCounting(text, fix.regex, fix.templ);
    total += convertSpokenFilenames(text);
    for (const auto &[regex, mark] : m_punctuationPatterns)
        total += applyPunctuationPattern(regex, mark, text);
    if (m_doubleNewlineRegex)
        total += applyLineBreakPattern(*m_doubleNewlineRegex, QStringLiteral("\n\n"), text);
    if (m_newlineRegex)
        total += applyLineBreakPattern(*m_newlineRegex, QStringLiteral("\n"), text);

    text.replace(returnPreserved, QStringLiteral("in return"));
    text.replace(returnToPreserved, QStringLiteral("return to"));

    if (total > 0) {
        const QString lineFeed = QStringLiteral("\n");
        if (m_trailingNewlineWhitespaceRegex)
            text = TextProcessingRegex::replaceMatches(text, *m_trailingNewlineWhitespaceRegex, lineFeed);
        if (m_leadingNewlineWhitespaceRegex)
            text = TextProcessingRegex::replaceMatches(text, *m_leadingNewlineWhitespaceRegex, lineFeed);
        context.metrics.instructionConversions += total;
        context.metrics.usedFeatures.insert(m_feature);
    }
    return text;
}

qint64 InstructionNormalizationStage::applyPunctuationPattern(
    const QRegularExpression &regex, const QString &replacement, QString &text)
{
    const QList<MatchRange> ranges = matchRanges(regex, text);
    if (ranges.isEmpty() || replacement.isEmpty())
        return 0;
    const QChar mark = replacement.at(0);
    const bool strongMark = mark == QLatin1Char('!') || mark == QLatin1Char('?');

    qint64 written = 0;
    for (auto it = ranges.crbegin(); it != ranges.crend(); ++it) {
        if (!fitsText(*it, text))
            continue;
        qsizetype lo = it->start;
        qsizetype hi = it->end;

        // A mark the recogniser already wrote after the spoken word is taken in.
        const qsizetype following = firstNonSpaceFrom(text, hi);
        if (following < text.size()) {
            const QChar next = text.at(following);
            if (next == mark || (strongMark && next == QLatin1Char('.')))
                hi = following + 1;
        }

        bool write = true;
        const qsizetype previous = lastNonSpaceBefore(text, lo);
        if (previous >= 0) {
            const QChar before = text.at(previous);
            if (before == mark)
                write = false;
            else if (before == QLatin1Char('.') && strongMark)
                lo = previous;
        }
        if (write) {
            const qsizetype after = firstNonSpaceFrom(text, hi);
            if (after < text.size() && text.at(after) == mark)
                write = false;
        }
        if (write) {
            // A weaker mark right before gives way to the new one.
            const qsizetype weaker = lastNonSpaceBefore(text, lo);
            if (weaker >= 0 && QStringView(u",;:").contains(text.at(weaker)))
                lo = weaker;
        }
        text.replace(lo, hi - lo, write ? replacement : QString());
        if (write)
            ++written;
    }
    return written;
}

qint64 InstructionNormalizationStage::applyLineBreakPattern(
    const QRegularExpression &regex, const QString &lineBreak, QString &text)
{
    const QList<MatchRange> ranges = matchRanges(regex, text);
    qint64 replaced = 0;
    for (auto it = ranges.crbegin(); it != ranges.crend(); ++it) {
        if (!fitsText(*it, text))
            continue;
        qsizetype hi = it->end;
        const qsizetype following = firstNonSpaceFrom(text, hi);
        if (following < text.size() && trailingMarks.contains(text.at(following)))
            hi = firstNonSpaceFrom(text, following + 1);
        text.replace(it->start, hi - it->start, lineBreak);
        ++replaced;
    }
    return replaced;
}

qint64 InstructionNormalizationStage::convertSpokenFilenames(QString &text)
{
    const QList<SpokenFilenameScanner::Found> found = SpokenFilenameScanner::scan(text);
    if (found.isEmpty())
        return 0;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const SpokenFilenameScanner::Found &name : found) {
        result.append(QStringView(text).sliced(copied, name.start - copied));
        result.append(name.name);
        copied = name.end;
    }
    result.append(QStringView(text).sliced(copied));
    text = result;
    return found.size();
}

QList<InstructionNormalizationStage::FilenameToken> InstructionNormalizationStage::filenameTokens(
    const QString &text)
{
    QList<FilenameToken> tokens;
    const QRegularExpression &regex = filenameTokenRegex();
    if (!regex.isValid())
        return tokens;
    QRegularExpressionMatchIterator matches = regex.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString token = match.captured();
        tokens.append({token, token.toLower(), match.capturedStart(), match.capturedEnd()});
    }
    return tokens;
}

std::optional<QString> InstructionNormalizationStage::parsePlainSegment(
    const QList<FilenameToken> &tokens, qsizetype &cursor)
{
    if (cursor >= tokens.size())
        return std::nullopt;
    if (tokens.at(cursor).lowercased == QLatin1String("read") && cursor + 1 < tokens.size()
        && tokens.at(cursor + 1).lowercased == QLatin1String("me")) {
        cursor += 2;
        return QStringLiteral("README");
    }
    if (separatorWords().contains(tokens.at(cursor).lowercased))
        return std::nullopt;
    return tokens.at(cursor++).text;
}

std::optional<QString> InstructionNormalizationStage::parseSeparator(
    const QList<FilenameToken> &tokens, qsizetype &cursor)
{
    if (cursor >= tokens.size())
        return std::nullopt;
    const QString &word = tokens.at(cursor).lowercased;
    if (cursor + 1 < tokens.size()) {
        const QString &next = tokens.at(cursor + 1).lowercased;
        if (word == QLatin1String("forward") && next == QLatin1String("slash")) {
            cursor += 2;
            return QStringLiteral("/");
        }
        if (word == QLatin1String("under") && next == QLatin1String("score")) {
            cursor += 2;
            return QStringLiteral("_");
        }
    }
    const auto separator = separatorWords().constFind(word);
    if (separator == separatorWords().constEnd())
        return std::nullopt;
    ++cursor;
    return *separator;
}

std::optional<QString> InstructionNormalizationStage::parseDotFileSegment(
    const QList<FilenameToken> &tokens, qsizetype &cursor)
{
    if (cursor >= tokens.size() || tokens.at(cursor).lowercased != QLatin1String("dot"))
        return std::nullopt;
    const qsizetype entry = cursor;
    ++cursor;
    const auto first = parsePlainSegment(tokens, cursor);
    if (!first) {
        cursor = entry;
        return std::nullopt;
    }
    QString name = QLatin1Char('.') + *first;
    while (cursor < tokens.size()) {
        const qsizetype before = cursor;
        const auto separator = parseSeparator(tokens, cursor);
        const auto segment
            = separator == QLatin1String(".") ? parsePlainSegment(tokens, cursor) : std::nullopt;
        if (!segment) {
            cursor = before;
            break;
        }
        name += QLatin1Char('.') + *segment;
    }
    if (isKnownDotFile(name))
        return name;
    cursor = entry;
    return std::nullopt;
}

std::optional<InstructionNormalizationStage::FilenameMatch>
InstructionNormalizationStage::matchSpokenFilename(
    const QList<FilenameToken> &tokens, qsizetype start, const QString &text)
{
    qsizetype cursor = start;
    QString name;
    int joins = 0;
    if (const auto dotFile = parseDotFileSegment(tokens, cursor)) {
        name = *dotFile;
        joins = 1;
    } else if (const auto plain = parsePlainSegment(tokens, cursor)) {
        name = *plain;
    } else {
        return std::nullopt;
    }

    while (cursor < tokens.size()) {
        const qsizetype before = cursor;
        const auto separator = parseSeparator(tokens, cursor);
        if (!separator)
            break;
        if (*separator == QLatin1String("/") || *separator == QLatin1String("\\")) {
            if (const auto dotFile = parseDotFileSegment(tokens, cursor)) {
                name += *separator + *dotFile;
                ++joins;
                continue;
            }
        }
        const auto segment = parsePlainSegment(tokens, cursor);
        if (!segment) {
            cursor = before;
            break;
        }
        name += *separator + *segment;
        ++joins;
    }

    const bool structured = joins >= 2 || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char('_')) || name.contains(QLatin1Char('-'));
    if (joins == 0 || !looksLikeFilename(name) || nonStarterWords().contains(tokens.at(start).lowercased))
        return std::nullopt;
    const bool fillsText = start == 0 && cursor >= tokens.size();
    if (!structured && !isPrecededByVerb(start, tokens) && !fillsText)
        return std::nullopt;
    if (!tokensAreWhitespaceSeparated(tokens, start, cursor, text))
        return std::nullopt;
    return FilenameMatch {tokens.at(start).start, tokens.at(cursor - 1).end, name, cursor};
}

bool InstructionNormalizationStage::isPrecededByVerb(qsizetype start, const QList<FilenameToken> &tokens)
{
    return start > 0 && start <= tokens.size() && filenameVerbs().contains(tokens.at(start - 1).lowercased);
}

bool InstructionNormalizationStage::looksLikeFilename(const QString &name)
{
    const QString lower = name.toLower();
    if (isEnvName(lower))
        return true;
    if (const auto base = lastPathComponent(lower); base && isEnvName(*base))
        return true;
    if (isKnownDotFile(lower))
        return true;
    const QStringList parts = lower.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && StandaloneFilenameProtector::fileExtensions().contains(parts.last());
}

bool InstructionNormalizationStage::isKnownDotFile(const QString &name)
{
    const auto base = lastPathComponent(name.toLower());
    if (!base)
        return false;
    if (isEnvName(*base))
        return true;
    if (!base->startsWith(QLatin1Char('.')))
        return false;
    const QStringList parts = base->mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    if (parts.size() == 1)
        return StandaloneFilenameProtector::dotFileNames().contains(parts.first());
    return StandaloneFilenameProtector::dotFileNames().contains(parts.first())
        && StandaloneFilenameProtector::fileExtensions().contains(parts.last());
}

bool InstructionNormalizationStage::tokensAreWhitespaceSeparated(
    const QList<FilenameToken> &tokens, qsizetype first, qsizetype last, const QString &text)
{
    for (qsizetype index = first; index + 1 < last && index + 1 < tokens.size(); ++index) {
        for (qsizetype position = tokens.at(index).end; position < tokens.at(index + 1).start; ++position) {
            if (!text.at(position).isSpace())
                return false;
        }
    }
    return true;
}

} // namespace murmelo
