#include "TextProcessing/DottedTokenProtector.h"

#include "TextProcessing/StandaloneFilenameProtector.h"
#include "TextProcessing/TextProcessingRegex.h"

#include <QList>

#include <algorithm>

namespace murmelo {

namespace {

// Endings that make a dotted word a domain or a file name. Top-level domains that
// are also everyday English words ("no", "is", "it", "me", "us", "to" ...) are left out
// on purpose: "yes.no" is a missing space, not an address.
const char *const knownEndings =
    // domains
    "com|org|net|edu|gov|mil|int|io|ai|dev|co|uk|de|fr|es|nl|eu|ca|au|nz|jp|cn|ru|ch|se|dk|fi|pl|br|mx|za|kr|"
    "tw|hk|sg|ie|info|biz|xyz|tech|online|site|cloud|gg|tv|fm|ly|"
    // files
    "app|csv|env|html?|js|jsx|json|lock|log|md|plist|py|rb|sh|sqlite|swift|toml|ts|tsx|txt|xml|ya?ml|php|pdf|"
    "docx?|xlsx?|pptx?|rtf|odt|png|jpe?g|gif|svg|webp|ico|mp3|mp4|wav|mov|zip|gz|tgz|tar|rar|css|scss|c|h|cc|"
    "cpp|hpp|java|kt|go|rs|cs|vue|sql|db|ini|cfg|conf|exe|dmg|iso|bat|ps1|gradle|epub";

const QList<QRegularExpression> &shieldPatterns()
{
    static const QList<QRegularExpression> patterns {
        // Web addresses, without a mark that ends the sentence after them.
        TextProcessingRegex::compile(
            QStringLiteral("(?i)\\b(?:[a-z][a-z0-9+.\\-]*://|www\\.)[^\\s<>\"]*[^\\s<>\".,!?;:'()\\[\\]]")),
        // E-mail addresses.
        TextProcessingRegex::compile(
            QStringLiteral("[\\p{L}\\p{N}._%+\\-]+@[\\p{L}\\p{N}\\-]+(?:\\.[\\p{L}\\p{N}\\-]+)+")),
        // Dotted abbreviations: single letters each followed by a full stop.
        TextProcessingRegex::compile(QStringLiteral("(?<![\\p{L}\\p{N}_.])(?:\\p{L}\\.){2,}")),
        // Domain names and file names, paths included.
        TextProcessingRegex::compile(
            QStringLiteral(
                "(?<![\\p{L}\\p{N}_.\\-/\\\\])[\\p{L}\\p{N}_\\-]+(?:[./\\\\][\\p{L}\\p{N}_\\-]+)*\\.(?i:")
            + QString::fromLatin1(knownEndings) + QStringLiteral(")(?![\\p{L}\\p{N}_\\-])")),
    };
    return patterns;
}

struct Span {
    qsizetype start;
    qsizetype end;
};

// Matches of all patterns; where two overlap the earlier (then longer) one wins.
QList<Span> shieldedSpans(const QString &text)
{
    QList<Span> spans;
    for (const QRegularExpression &regex : shieldPatterns()) {
        QRegularExpressionMatchIterator matches = regex.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            spans.append({match.capturedStart(), match.capturedEnd()});
        }
    }
    std::sort(spans.begin(), spans.end(),
        [](const Span &a, const Span &b) { return a.start != b.start ? a.start < b.start : a.end > b.end; });
    QList<Span> disjoint;
    for (const Span &span : spans) {
        if (disjoint.isEmpty() || span.start >= disjoint.last().end)
            disjoint.append(span);
    }
    return disjoint;
}

} // namespace

QStringList DottedTokenProtector::dottedTokens(const QString &text)
{
    QStringList tokens;
    for (const Span &span : shieldedSpans(text))
        tokens.append(text.mid(span.start, span.end - span.start));
    return tokens;
}

bool DottedTokenProtector::isKnownEnding(QStringView text)
{
    static const QRegularExpression ending = TextProcessingRegex::compile(
        QStringLiteral("^(?i:") + QString::fromLatin1(knownEndings) + QStringLiteral(")$"));
    // The endings are plain words with at most an optional letter ("html?").
    static const qsizetype longest = [] {
        qsizetype length = 0;
        for (const QString &word : QString::fromLatin1(knownEndings).split(QLatin1Char('|')))
            length = std::max(length, word.size() - word.count(QLatin1Char('?')));
        return length;
    }();
    return !text.isEmpty() && text.size() <= longest && ending.match(text.toString()).hasMatch();
}

QStringList DottedTokenProtector::protect(QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const Span &span : shieldedSpans(text))
        spans.append({span.start, span.end});
    return StandaloneFilenameProtector::replaceWithPlaceholders(text, spans);
}

} // namespace murmelo
