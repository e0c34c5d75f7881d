#include "Diagnostics/DiagnosticsScrubber.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <initializer_list>

namespace murmelo {

namespace {

struct Rule {
    QString pattern;
    QString replacement;
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
};

// Compiled patterns are kept for the life of the process (never destroyed, so that
// writer threads can still use them while the process exits).
const QRegularExpression &compiled(const QString &pattern, QRegularExpression::PatternOptions options)
{
    static QMutex *const lock = new QMutex;
    static auto *const cache = new QHash<QPair<QString, int>, QRegularExpression>;
    const QPair<QString, int> key(pattern, int(options));
    QMutexLocker locker(lock);
    auto it = cache->constFind(key);
    if (it != cache->constEnd())
        return *it;
    QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        qFatal("Invalid regex pattern: %s", qPrintable(pattern));
    return *cache->insert(key, expression);
}

QString expand(const QString &replacement, const QRegularExpressionMatch &match)
{
    QString out;
    out.reserve(replacement.size() + 16);
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c == QLatin1Char('$') && i + 1 < replacement.size() && replacement.at(i + 1).isDigit()) {
            out += match.captured(replacement.at(i + 1).digitValue());
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString apply(QString text, std::initializer_list<Rule> rules)
{
    for (const Rule &rule : rules)
        text = DiagnosticsScrubber::replaceMatches(text, rule.pattern, rule.replacement, rule.options);
    return text;
}

// A JSON member whose value is a string: the quoted key, a colon and the string.
QString jsonStringMember(const QString &key)
{
    return QStringLiteral(R"re((\")re") + key + QStringLiteral(R"re(\")\s*:\s*\"(?:[^\"\\]|\\.)*\")re");
}

QString applyKeyRules(QString text, std::initializer_list<const char *> keys, const QString &replacement)
{
    for (const char *key : keys)
        text = DiagnosticsScrubber::replaceMatches(text, jsonStringMember(QLatin1String(key)), replacement);
    return text;
}

template <typename Transform> QByteArray onUtf8(const QByteArray &data, Transform transform)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    if (decoder.hasError())
        return data;
    return transform(text).toUtf8();
}

const auto caseInsensitive = QRegularExpression::CaseInsensitiveOption;

using RuleSet = QString (*)(const QString &);

QString applySets(QString text, std::initializer_list<RuleSet> sets)
{
    for (const RuleSet set : sets)
        text = set(text);
    return text;
}

// The user folders of Linux (home folders, the per-user runtime folder, removable
// media mounted under the user's name, "/run/media/<user>" included) followed by the
// user's name. A slash may be written plain, escaped for JSON once or more ("\/",
// "\\\/") or percent-encoded ("%2F"); the name ends at the next slash in any of
// these forms, white space, a quote or a URL delimiter, and may hold other
// percent-encoded characters ("alice%20b").
QString linuxUserFoldersPattern()
{
    // Never destroyed, like the compiled patterns: writer threads may scrub while the
    // process exits.
    static const QString *const pattern = [] {
        const QString slash = QStringLiteral(R"re((?:\\*/|%2[Ff]))re");
        return new QString(QStringLiteral("(") + slash + QStringLiteral("(?:home|run") + slash
            + QStringLiteral("user|media)") + slash
            + QStringLiteral(R"re()(?:(?!%2[Ff])[^\\/\s"'&?#:;])+)re"));
    }();
    return *pattern;
}

// Content-bearing members beside the transcript-like ones.
bool namesContent(QStringView key)
{
    if (key.size() > 64)
        return false;
    const QString lowered = key.toString().toLower();
    return DiagnosticsScrubber::isTranscriptLikeKey(key.toString())
        || lowered.contains(QLatin1String("prompt")) || lowered.contains(QLatin1String("clipboard"))
        || lowered == QLatin1String("payload") || lowered == QLatin1String("raw")
        || lowered == QLatin1String("user_message");
}

qsizetype backslashesBefore(const QString &text, qsizetype position, qsizetype floor)
{
    qsizetype count = 0;
    while (position - count - 1 >= floor && text.at(position - count - 1) == QLatin1Char('\\'))
        ++count;
    return count;
}

// The depth of quoting whose strings a quote preceded by `backslashes` backslashes
// opens or closes: an even run (none included) escapes backslashes only, so the
// quote belongs to the text itself (depth 0); an odd run escapes the quote, which
// belongs to a string one level deeper, behind the remaining run halved.
int quotingDepth(qsizetype backslashes)
{
    int depth = 0;
    while (backslashes % 2 == 1) {
        ++depth;
        backslashes = (backslashes - 1) / 2;
    }
    return depth;
}

// Whether `text` holds, at `position`, the quote of strings at `depth`: exactly
// 2^depth - 1 backslashes and a quote.
bool delimiterAt(const QString &text, qsizetype position, int depth)
{
    const qsizetype backslashes = (qsizetype(1) << depth) - 1;
    if (position + backslashes >= text.size())
        return false;
    for (qsizetype i = 0; i < backslashes; ++i) {
        if (text.at(position + i) != QLatin1Char('\\'))
            return false;
    }
    return text.at(position + backslashes) == QLatin1Char('"');
}

bool isKeyCharacter(QChar c)
{
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'));
}

qsizetype skipSpaces(const QString &text, qsizetype position)
{
    while (position < text.size() && text.at(position) == QLatin1Char(' '))
        ++position;
    return position;
}

// Where the string value that starts at `valueStart`, at `depth`, ends: at the first
// quote of that depth or a shallower one (an enclosing string that ends ends it too),
// with the run of backslashes before it; the end of the text when none comes.
qsizetype stringValueEnd(const QString &text, qsizetype valueStart, int depth)
{
    for (qsizetype q = text.indexOf(QLatin1Char('"'), valueStart); q >= 0;
         q = text.indexOf(QLatin1Char('"'), q + 1)) {
        const qsizetype backslashes = backslashesBefore(text, q, valueStart);
        if (quotingDepth(backslashes) <= depth)
            return q - backslashes;
    }
    return text.size();
}

constexpr int deepestQuoting = 6;

} // namespace

QString DiagnosticsScrubber::replaceMatches(const QString &text, const QString &pattern,
    const QString &replacement, QRegularExpression::PatternOptions options)
{
    const QRegularExpression &expression = compiled(pattern, options);
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype position = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += QStringView(text).mid(position, match.capturedStart() - position);
        out += expand(replacement, match);
        position = match.capturedEnd();
    }
    out += QStringView(text).mid(position);
    return out;
}

QString DiagnosticsScrubber::redactUserPaths(const QString &text)
{
    const QString user = QStringLiteral("$1REDACTED");
    return apply(text,
        {
            {QStringLiteral(R"re((/Users/)[^/\s"]+)re"), user},
            {QStringLiteral(R"re((\\/Users\\/)[^\\/\s"]+)re"), user},
            {QStringLiteral(R"re(([A-Za-z]:\\Users\\)[^\\\s"]+)re"), user},
            {QStringLiteral(R"re(([A-Za-z]:\\\\Users\\\\)[^\\\\\s"]+)re"), user},
            {QStringLiteral(R"re(([A-Za-z]:/Users/)[^/\s"]+)re"), user},
            {QStringLiteral(R"re((\\\\\?\\[A-Za-z]:\\Users\\)[^\\\s"]+)re"), user},
            {QStringLiteral(R"re((\\\\\\\\\?\\\\[A-Za-z]:\\\\Users\\\\)[^\\\\\s"]+)re"), user},
            // Linux: home folders, the per-user runtime folder and removable
            // media mounted under the user's name (/media/<user>, /run/media/<user>).
            {linuxUserFoldersPattern(), user},
        });
}

QString DiagnosticsScrubber::redactSensitiveJSONFields(const QString &text)
{
    const QString result = redactContentJSONFields(text);
    // Device names end at the closing quote of their JSON string, escaped quotes
    // included, so that the line stays valid JSON.
    return applyKeyRules(
        result, {"device_name", "input_device", "output_device"}, QStringLiteral(R"re($1:"redacted")re"));
}

QString DiagnosticsScrubber::redactContentJSONFields(const QString &text)
{
    QString out;
    qsizetype copied = 0;
    qsizetype position = 0;
    while ((position = text.indexOf(QLatin1Char('"'), position)) >= 0) {
        const qsizetype keyQuote = position++;
        const int depth = quotingDepth(backslashesBefore(text, keyQuote, 0));
        if (depth > deepestQuoting)
            continue;
        const qsizetype keyStart = keyQuote + 1;
        qsizetype keyEnd = keyStart;
        while (keyEnd < text.size() && isKeyCharacter(text.at(keyEnd)))
            ++keyEnd;
        if (keyEnd == keyStart || !delimiterAt(text, keyEnd, depth))
            continue;
        qsizetype colon = skipSpaces(text, keyEnd + (qsizetype(1) << depth));
        if (colon >= text.size() || text.at(colon) != QLatin1Char(':'))
            continue;
        const qsizetype valueQuote = skipSpaces(text, colon + 1);
        if (!delimiterAt(text, valueQuote, depth)
            || !namesContent(QStringView(text).mid(keyStart, keyEnd - keyStart)))
            continue;
        const qsizetype valueStart = valueQuote + (qsizetype(1) << depth);
        const qsizetype valueEnd = stringValueEnd(text, valueStart, depth);
        out += QStringView(text).mid(copied, valueStart - copied);
        out += QLatin1String("[redacted]");
        copied = valueEnd;
        position = valueEnd;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString DiagnosticsScrubber::redactAccountIdentifiers(const QString &text)
{
    QString result = applyKeyRules(text,
        {"account_id", "accountId", "current_user_id", "currentUserID", "user_id", "userId"},
        QStringLiteral(R"re($1:"[redacted]")re"));
    return apply(result,
        {
            {QStringLiteral(
                 R"re((?i)\b(account_id|accountid|current_user_id|currentuserid|user_id|userid)\s*[:=]\s*[^,\s)&"]+)re"),
                QStringLiteral("$1=[redacted]")},
        });
}

QString DiagnosticsScrubber::redactSessionIdentifiers(const QString &text)
{
    return apply(text,
        {
            {QStringLiteral(R"re((?i)([?&]session_id=)[^&\s"\\]+)re"), QStringLiteral("$1[redacted]")},
            {QStringLiteral(R"re((?i)([?&]session_id%3D)[^&\s"\\]+)re"), QStringLiteral("$1[redacted]")},
        });
}

QString DiagnosticsScrubber::redactDeviceIdentifiers(const QString &text)
{
    QString result = applyKeyRules(text,
        {"current_default_uid", "default_input_uid", "default_uid", "device_uid", "expected_uid",
            "input_device_uid", "input_uid", "output_uid", "selected_input_device_uid", "selected_uid",
            "stale_uid", "current_default_name", "default_input_name", "default_name", "device_name",
            "input_device", "input_name", "output_device", "output_name", "selected_name"},
        QStringLiteral(R"re($1:"redacted")re"));
    // A value ends at white space, the end of the text, or (so that a JSON line stays
    // valid and never runs into the next one) at a quote, a backslash or a line end.
    return apply(result,
        {
            {QStringLiteral(R"re(uid=[^,\s)"\\]+(?:[ \t]|$|(?=["\\\r\n])))re"),
                QStringLiteral("uid=[redacted] ")},
            {QStringLiteral(R"re(expected=[^,\s)"\\]+(?:[ \t]|$|(?=["\\\r\n])))re"),
                QStringLiteral("expected=[redacted] ")},
            {QStringLiteral(R"re(current=[^,\s)"\\]+(?:[ \t]|$|(?=["\\\r\n])))re"),
                QStringLiteral("current=[redacted] ")},
            {QStringLiteral(R"re(input=[^\["\n]+ \[[^\]"\n]+\])re"), QStringLiteral("input=[redacted]")},
            {QStringLiteral(R"re(output=[^\["\n]+ \[[^\]"\n]+\])re"), QStringLiteral("output=[redacted]")},
        });
}

QString DiagnosticsScrubber::emailAddressPattern()
{
    return QStringLiteral(R"re([\p{L}\p{M}\p{N}._%+-]+@[\p{L}\p{M}\p{N}.-]+\.[\p{L}\p{M}]{2,})re");
}

QString DiagnosticsScrubber::redactEmailAddresses(const QString &text)
{
    return replaceMatches(text, emailAddressPattern(), QStringLiteral("[redacted_email]"), caseInsensitive);
}

QString DiagnosticsScrubber::redactUUIDs(const QString &text)
{
    return replaceMatches(text,
        QStringLiteral(R"re([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})re"),
        QStringLiteral("[redacted_uuid]"));
}

QString DiagnosticsScrubber::redactKeyLikeTokens(const QString &text)
{
    return replaceMatches(text, QStringLiteral(R"re(\b[A-Z0-9]{4,6}(?:-[A-Z0-9]{4,6}){2,}\b)re"),
        QStringLiteral("[redacted_key]"));
}

QString DiagnosticsScrubber::redactKnownKeyFormats(const QString &text)
{
    // A key starts where no letter or digit comes before it ("_" may: "token_ghp_…").
    return apply(text,
        {
            {QStringLiteral(
                 R"re((?<![A-Za-z0-9])(?:)re"
                 R"re(sk-[A-Za-z0-9_-]{16,}|[sr]k_(?:live|test)_[A-Za-z0-9]{16,}|)re"
                 R"re(gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|glpat-[A-Za-z0-9_-]{20,}|)re"
                 R"re(xox[abposr]-[A-Za-z0-9-]{10,}|(?:AKIA|ASIA)[A-Z0-9]{16}|AIza[A-Za-z0-9_-]{35}|)re"
                 R"re(hf_[A-Za-z0-9]{30,}|npm_[A-Za-z0-9]{36}))re"),
                QStringLiteral("[redacted_key]")},
            {QStringLiteral(R"re((?<![A-Za-z0-9])eyJ[A-Za-z0-9_-]{10,}(?:\.[A-Za-z0-9_-]*){0,2})re"),
                QStringLiteral("[redacted_token]")},
        });
}

QString DiagnosticsScrubber::redactCredentials(const QString &text)
{
    return apply(text,
        {
            {QStringLiteral(R"re((?i)\b(bearer)\s+[a-z0-9\-._~+/]+=*)re"), QStringLiteral("$1 [redacted]")},
            {QStringLiteral(R"re(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)re"),
                QStringLiteral("[redacted_token]")},
            {QStringLiteral(
                 R"re((?i)\b([a-z0-9_-]*(?:token|secret|password|passwd|api[_-]?key|access[_-]?key|private[_-]?key)["']?\s*[:=]\s*["']?)[^\s"',;&)]+)re"),
                QStringLiteral("$1[redacted]")},
        });
}

QString DiagnosticsScrubber::redactPrivateText(const QString &text)
{
    return applySets(text,
        {redactContentJSONFields, redactUserPaths, redactEmailAddresses, redactCredentials,
            redactKnownKeyFormats, redactKeyLikeTokens});
}

bool DiagnosticsScrubber::isTranscriptLikeKey(const QString &key)
{
    const QString lowered = key.toLower();
    if (lowered == QLatin1String("text") || lowered.endsWith(QLatin1String("_text"))
        || lowered.contains(QLatin1String("dictation")) || lowered.contains(QLatin1String("transcript")))
        return true;
    // Camel case ("finalText"), but not a word that merely ends in "text" ("context").
    return key.size() > 4 && key.endsWith(QLatin1String("Text")) && key.at(key.size() - 5).isLower();
}

QString DiagnosticsScrubber::scrubText(const QString &text)
{
    return redactKeyLikeTokens(redactUUIDs(redactEmailAddresses(redactUserPaths(text))));
}

QByteArray DiagnosticsScrubber::scrubJSONLines(const QByteArray &data)
{
    return onUtf8(data, [](const QString &text) {
        return applySets(text,
            {redactUserPaths, redactSensitiveJSONFields, redactAccountIdentifiers, redactSessionIdentifiers,
                redactDeviceIdentifiers, redactEmailAddresses, redactUUIDs, redactKnownKeyFormats,
                redactKeyLikeTokens});
    });
}

QByteArray DiagnosticsScrubber::scrubDeviceIdentifiers(const QByteArray &data)
{
    return onUtf8(data, [](const QString &text) { return redactDeviceIdentifiers(text); });
}

QByteArray DiagnosticsScrubber::scrubAccountIdentifiers(const QByteArray &data)
{
    return onUtf8(data, [](const QString &text) { return redactAccountIdentifiers(text); });
}

} // namespace murmelo
