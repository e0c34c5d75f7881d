#include "TextProcessing/StandaloneFilenameProtector.h"

#include "TextProcessing/TextProcessingRegex.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace murmelo {

namespace {

// Compiled once for the process; the protector is called for every transcript.
const QRegularExpression &filenamePattern()
{
    static const QRegularExpression regex = TextProcessingRegex::compile(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._/"
                       "\\\\-]*\\.(?:app|csv|env|html|js|json|lock|log|md|plist|py|rb|sh|sqlite|swift|toml|"
                       "ts|tsx|txt|xml|ya?ml)$"));
    return regex;
}

bool isEnvName(const QString &name)
{
    return name == QLatin1String(".env") || name.startsWith(QLatin1String(".env."));
}

// The hand-written scanners below find exactly what the expressions would, in one pass
// and without lower-case copies: the token expression
// "(?<![A-Za-z0-9._/\\-])[A-Za-z0-9._/\\-]+(?![A-Za-z0-9._/\\-])", the leading-token
// expression "^[A-Za-z0-9._/\\-]+(?=$|\s)" and the file-name expression above.

bool isTokenCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
        || u == u'_' || u == u'/' || u == u'\\' || u == u'-';
}

bool isAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool equalsIgnoringAsciiCase(QStringView text, QLatin1String word)
{
    return text.compare(word, Qt::CaseInsensitive) == 0;
}

bool isEnvNameIgnoringCase(QStringView name)
{
    return equalsIgnoringAsciiCase(name, QLatin1String(".env"))
        || name.startsWith(QLatin1String(".env."), Qt::CaseInsensitive);
}

bool containsIgnoringCase(const QSet<QString> &set, QStringView word)
{
    // The sets hold short words; a longer word cannot be one of them.
    if (word.size() > 16)
        return false;
    return set.contains(word.toString().toLower());
}

// The first and the last of the non-empty parts of `text` split at ".", and how many
// there are (counted up to 2).
struct DotParts {
    QStringView first;
    QStringView last;
    int count = 0;
};

DotParts dotParts(QStringView text)
{
    DotParts parts;
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('.'), position);
        if (end < 0)
            end = text.size();
        if (end > position) {
            const QStringView part = text.sliced(position, end - position);
            if (parts.count == 0)
                parts.first = part;
            parts.last = part;
            parts.count = std::min(parts.count + 1, 2);
        }
        position = end + 1;
    }
    return parts;
}

bool isAsciiStandaloneFilename(QStringView token)
{
    if (isEnvNameIgnoringCase(token))
        return true;
    qsizetype baseEnd = token.size();
    while (baseEnd > 0 && isPathSeparator(token[baseEnd - 1]))
        --baseEnd;
    if (baseEnd > 0) {
        qsizetype baseStart = baseEnd;
        while (baseStart > 0 && !isPathSeparator(token[baseStart - 1]))
            --baseStart;
        const QStringView base = token.sliced(baseStart, baseEnd - baseStart);
        if (isEnvNameIgnoringCase(base))
            return true;
        if (base.startsWith(QLatin1Char('.'))) {
            const DotParts parts = dotParts(base.sliced(1));
            const auto &dotFiles = StandaloneFilenameProtector::dotFileNames();
            if (parts.count == 1 && containsIgnoringCase(dotFiles, parts.first))
                return true;
            if (parts.count > 0 && containsIgnoringCase(dotFiles, parts.first)
                && containsIgnoringCase(StandaloneFilenameProtector::fileExtensions(), parts.last))
                return true;
        }
    }
    // The file-name expression; its "$" also matches before a final line feed.
    QStringView body = token;
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    if (body.isEmpty() || !isAsciiAlphanumeric(body.front()))
        return false;
    for (const QChar c : body) {
        if (!isTokenCharacter(c))
            return false;
    }
    const qsizetype dot = body.lastIndexOf(QLatin1Char('.'));
    return dot >= 1
        && containsIgnoringCase(StandaloneFilenameProtector::fileExtensions(), body.sliced(dot + 1));
}

} // namespace

const QSet<QString> &StandaloneFilenameProtector::dotFileNames()
{
    static const QSet<QString> names {QStringLiteral("bashrc"), QStringLiteral("eslintrc"),
        QStringLiteral("gitconfig"), QStringLiteral("gitignore"), QStringLiteral("npmrc"),
        QStringLiteral("prettierrc"), QStringLiteral("rubocop"), QStringLiteral("swiftlint"),
        QStringLiteral("zshrc")};
    return names;
}

const QSet<QString> &StandaloneFilenameProtector::fileExtensions()
{
    static const QSet<QString> extensions {QStringLiteral("app"), QStringLiteral("csv"),
        QStringLiteral("env"), QStringLiteral("html"), QStringLiteral("js"), QStringLiteral("json"),
        QStringLiteral("lock"), QStringLiteral("log"), QStringLiteral("md"), QStringLiteral("plist"),
        QStringLiteral("py"), QStringLiteral("rb"), QStringLiteral("sh"), QStringLiteral("sqlite"),
        QStringLiteral("swift"), QStringLiteral("toml"), QStringLiteral("ts"), QStringLiteral("tsx"),
        QStringLiteral("txt"), QStringLiteral("xml"), QStringLiteral("yaml"), QStringLiteral("yml")};
    return extensions;
}

bool StandaloneFilenameProtector::isStandaloneFilename(const QString &token)
{
    if (isAscii(token))
        return isAsciiStandaloneFilename(token);
    const QString lower = token.toLower();
    if (isEnvName(lower))
        return true;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList pieces = lower.split(separators, Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        const QString &base = pieces.last();
        if (isEnvName(base))
            return true;
        if (base.startsWith(QLatin1Char('.'))) {
            const QStringList parts = base.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
            if (parts.size() == 1 && dotFileNames().contains(parts.first()))
                return true;
            if (!parts.isEmpty() && dotFileNames().contains(parts.first())
                && fileExtensions().contains(parts.last()))
                return true;
        }
    }
    return filenamePattern().match(lower).hasMatch();
}

bool StandaloneFilenameProtector::startsWithStandaloneFilename(const QString &text)
{
    if (!TextProcessingRegex::isValidUtf16(text))
        return false;
    qsizetype end = 0;
    while (end < text.size() && isTokenCharacter(text.at(end)))
        ++end;
    if (end == 0)
        return false;
    if (end < text.size()) {
        const QChar next = text.at(end);
        const char32_t code
            = next.isHighSurrogate() ? QChar::surrogateToUcs4(next, text.at(end + 1)) : next.unicode();
        if (!TextProcessingRegex::isPatternSpace(code))
            return false;
    }
    return isAsciiStandaloneFilename(QStringView(text).first(end));
}

QString StandaloneFilenameProtector::placeholderPrefix(const QString &text)
{
    for (int n = 0;; ++n) {
        const QString prefix = QStringLiteral("__MU_FILENAME_%1_").arg(n);
        if (!text.contains(prefix))
            return prefix;
    }
}

QStringList StandaloneFilenameProtector::protect(QString &text)
{
    // The token expression finds nothing in invalid UTF-16, so nothing is shielded there.
    if (!TextProcessingRegex::isValidUtf16(text))
        return {};
    QList<std::pair<qsizetype, qsizetype>> names;
    const qsizetype size = text.size();
    for (qsizetype position = 0; position < size;) {
        if (!isTokenCharacter(text.at(position))) {
            ++position;
            continue;
        }
        const qsizetype start = position;
        while (position < size && isTokenCharacter(text.at(position)))
            ++position;
        if (isAsciiStandaloneFilename(QStringView(text).sliced(start, position - start)))
            names.append({start, position});
    }
    return replaceWithPlaceholders(text, names);
}

QStringList StandaloneFilenameProtector::replaceWithPlaceholders(
    QString &text, const QList<std::pair<qsizetype, qsizetype>> &spans)
{
    if (spans.isEmpty())
        return {};
    const QString prefix = placeholderPrefix(text);
    QStringList shielded {prefix};
    QString result;
    result.reserve(text.size() + spans.size() * (prefix.size() + 4));
    qsizetype copied = 0;
    for (qsizetype index = 0; index < spans.size(); ++index) {
        const auto [start, end] = spans.at(index);
        result.append(QStringView(text).sliced(copied, start - copied));
        result.append(prefix);
        result.append(QString::number(spans.size() - 1 - index));
        result.append(QLatin1String("__"));
        copied = end;
    }
    result.append(QStringView(text).sliced(copied));
    for (auto it = spans.crbegin(); it != spans.crend(); ++it)
        shielded.append(text.sliced(it->first, it->second - it->first));
    text = result;
    return shielded;
}

namespace {

// Replaces each "<prefix><i>__" in one pass. The result equals replacing the
// placeholders one index after the other unless a stage made placeholders overlap or
// left text that looks like one; then the caller does exactly that.
std::optional<QString> restoredInOnePass(const QStringList &protectedList, const QString &text)
{
    const QString &prefix = protectedList.first();
    const qsizetype count = protectedList.size() - 1;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype found = text.indexOf(prefix);
    while (found >= 0) {
        qsizetype position = found + prefix.size();
        qsizetype digitsEnd = position;
        while (digitsEnd < text.size() && text.at(digitsEnd).unicode() >= u'0'
            && text.at(digitsEnd).unicode() <= u'9')
            ++digitsEnd;
        const QStringView digits = QStringView(text).sliced(position, digitsEnd - position);
        bool valid = !digits.isEmpty() && digits.size() <= 9 && (digits.size() == 1 || digits.front() != u'0')
            && QStringView(text).sliced(digitsEnd).startsWith(QLatin1String("__"));
        const qsizetype index = valid ? digits.toLongLong() : -1;
        if (!valid || index >= count)
            return std::nullopt;
        const qsizetype end = digitsEnd + 2;
        // Two placeholders sharing their "__".
        if (QStringView(text).sliced(end - 2).startsWith(prefix))
            return std::nullopt;
        result.append(QStringView(text).sliced(copied, found - copied));
        result.append(protectedList.at(index + 1));
        copied = end;
        found = text.indexOf(prefix, end);
    }
    result.append(QStringView(text).sliced(copied));
    if (result.contains(prefix))
        return std::nullopt;
    return result;
}

} // namespace

void StandaloneFilenameProtector::restore(const QStringList &protectedList, QString &text)
{
    if (protectedList.isEmpty())
        return;
    if (auto restored = restoredInOnePass(protectedList, text)) {
        text = *restored;
        return;
    }
    const QString &prefix = protectedList.first();
    for (qsizetype index = 1; index < protectedList.size(); ++index)
        text.replace(prefix + QString::number(index - 1) + QStringLiteral("__"), protectedList.at(index));
}

} // namespace murmelo
