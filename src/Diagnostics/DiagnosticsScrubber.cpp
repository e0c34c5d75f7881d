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
            {QStringLiteral(R"re((/home/)[^/\s"]+)re"), user},
            {QStringLiteral(R"re((\\/home\\/)[^\\/\s"]+)re"), user},
            {QStringLiteral(R"re((/run/user/)[^/\s"]+)re"), user},
            {QStringLiteral(R"re((\\/run\\/user\\/)[^\\/\s"]+)re"), user},
            {QStringLiteral(R"re((/media/)[^/\s"]+)re"), user},
            {QStringLiteral(R"re((\\/media\\/)[^\\/\s"]+)re"), user},
        });
}

QString DiagnosticsScrubber::redactSensitiveJSONFields(const QString &text)
{
    QString result = applyKeyRules(text,
        {"transcript", "prompt", "clipboard", "payload", "raw", "user_message", "user_text", "input_text",
            "output_text"},
        QStringLiteral(R"re($1:"[redacted]")re"));
    // Device names end at the closing quote of their JSON string, escaped quotes
    // included, so that the line stays valid JSON.
    return applyKeyRules(
        result, {"device_name", "input_device", "output_device"}, QStringLiteral(R"re($1:"redacted")re"));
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

QString DiagnosticsScrubber::redactEmailAddresses(const QString &text)
{
    return replaceMatches(text, QStringLiteral(R"re([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})re"),
        QStringLiteral("[redacted_email]"), caseInsensitive);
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
    return redactKeyLikeTokens(redactCredentials(redactEmailAddresses(text)));
}

QString DiagnosticsScrubber::scrubText(const QString &text)
{
    return redactKeyLikeTokens(redactUUIDs(redactEmailAddresses(redactUserPaths(text))));
}

QByteArray DiagnosticsScrubber::scrubJSONLines(const QByteArray &data)
{
    return onUtf8(data, [](const QString &text) {
        QString result = redactUserPaths(text);
        result = redactSensitiveJSONFields(result);
        result = redactAccountIdentifiers(result);
        result = redactSessionIdentifiers(result);
        result = redactDeviceIdentifiers(result);
        result = redactEmailAddresses(result);
        result = redactUUIDs(result);
        return redactKeyLikeTokens(result);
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
