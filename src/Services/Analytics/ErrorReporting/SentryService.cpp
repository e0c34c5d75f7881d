#include "Services/Analytics/ErrorReporting/SentryService.h"

#include "Diagnostics/DiagnosticsScrubber.h"
#include "Services/Analytics/ErrorReporting/GraphemeText.h"
#include "Support/Logger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>

namespace murmelo {

namespace {

const QString redactedText = QStringLiteral("[redacted]");

constexpr std::array<const char *, 20> sensitiveKeyFragments {"account_id", "accountid", "clipboard",
    "device_name", "email", "input_device", "input_text", "key", "output_device", "output_text", "partial",
    "payload", "prompt", "request_body", "session_id", "token", "transcript", "url", "user_message",
    "user_text"};

QString foldWhitespace(const QString &text)
{
    static const QRegularExpression *const whitespace
        = new QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString folded = text;
    folded.replace(*whitespace, QStringLiteral(" "));
    return folded.trimmed();
}

// What no report may carry even inside an ordinary text: user names in folder paths,
// credentials and key-like tokens.
QString withoutPrivateDetails(const QString &text)
{
    return DiagnosticsScrubber::redactKeyLikeTokens(
        DiagnosticsScrubber::redactCredentials(DiagnosticsScrubber::redactUserPaths(text)));
}

char32_t codePointAt(const QString &text, qsizetype &index)
{
    const QChar c = text.at(index++);
    if (c.isHighSurrogate() && index < text.size() && text.at(index).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index++));
    return c.unicode();
}

// Ascending order of Unicode code points (UTF-16 order differs above the surrogates).
bool codePointLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = codePointAt(a, i);
        const char32_t y = codePointAt(b, j);
        if (x != y)
            return x < y;
    }
    return i >= a.size() && j < b.size();
}

QStringList sortedKeys(QStringList keys)
{
    std::sort(keys.begin(), keys.end(), codePointLess);
    return keys;
}

bool isNumberOrBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QVariant plain(const QVariant &value)
{
    // Analytics values arrive as JSON values; judge them by what they hold.
    switch (value.typeId()) {
    case QMetaType::QJsonValue:
        return value.toJsonValue().toVariant();
    case QMetaType::QJsonObject:
        return value.toJsonObject().toVariantMap();
    case QMetaType::QJsonArray:
        return value.toJsonArray().toVariantList();
    default:
        return value;
    }
}

QVariantMap asMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

} // namespace

SentryService::SentryService(std::optional<SentryConfiguration> configuration)
    : m_configuration(std::move(configuration))
{
}

SentryService &SentryService::shared()
{
    // No service address is configured in this build: crash reporting stays off.
    static SentryService *const service = new SentryService(std::nullopt);
    return *service;
}

CrashReportingService &CrashReportingService::shared()
{
    return SentryService::shared();
}

void SentryService::capture(const TrackedError &)
{
    if (!m_configuration)
        return;
    // The client starts once it exists; until then a capture is lost for the service
    // (it is still logged and kept in the diagnostics error log).
    if (!m_captureDroppedLogged.exchange(true))
        Logger::debug(
            QStringLiteral("Sentry capture skipped (service not started)."), LogCategory::analytics);
}

void SentryService::addBreadcrumb(const QString &, const QString &, CrashReportLevel, const QVariantMap &)
{
    // Breadcrumbs reach the client only while it runs; it does not yet.
}

bool SentryService::isSensitiveKey(const std::optional<QString> &key)
{
    if (!key)
        return false;
    const QString lowered = key->toLower();
    return std::any_of(sensitiveKeyFragments.begin(), sensitiveKeyFragments.end(),
        [&lowered](const char *fragment) { return lowered.contains(QLatin1String(fragment)); });
}

bool SentryService::containsEmailAddress(const QString &text)
{
    static const QRegularExpression *const email = new QRegularExpression(
        QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}"), QRegularExpression::CaseInsensitiveOption);
    return email->match(text).hasMatch();
}

std::optional<QString> SentryService::redactedURLString(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    // A password in the address is a secret: it goes with the query and fragment.
    const QUrl stripped = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemovePassword);
    const QString rebuilt = stripped.toString(QUrl::FullyEncoded);
    return rebuilt.isEmpty() ? url.toString(QUrl::FullyEncoded) : rebuilt;
}

QString SentryService::sanitizedString(const QString &text, const std::optional<QString> &key)
{
    const QString folded = foldWhitespace(text);
    const std::optional<QString> url = redactedURLString(folded);
    if (isSensitiveKey(key))
        return url ? withoutPrivateDetails(*url) : redactedText;
    if (url)
        return withoutPrivateDetails(*url);
    if (containsEmailAddress(folded))
        return redactedText;
    return GraphemeText::left(withoutPrivateDetails(folded), Constants::maxStringLength);
}

std::optional<QVariant> SentryService::sanitizedValue(
    const QVariant &rawValue, const std::optional<QString> &key)
{
    const QVariant value = plain(rawValue);
    if (isSensitiveKey(key)) {
        if (value.typeId() == QMetaType::QString) {
            if (const auto url = redactedURLString(foldWhitespace(value.toString())))
                return QVariant(withoutPrivateDetails(*url));
        }
        return QVariant(redactedText);
    }
    if (value.typeId() == QMetaType::QString)
        return QVariant(sanitizedString(value.toString(), key));
    if (isNumberOrBool(value))
        return value;
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash) {
        const QVariantMap cleaned = sanitizedExtras(asMap(value));
        if (cleaned.isEmpty())
            return std::nullopt;
        return QVariant(cleaned);
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QVariantList cleaned;
        for (const QVariant &element : value.toList()) {
            if (auto item = sanitizedValue(element, key))
                cleaned.append(*item);
            if (cleaned.size() == Constants::maxArrayItems)
                break;
        }
        if (cleaned.isEmpty())
            return std::nullopt;
        return QVariant(cleaned);
    }
    return std::nullopt;
}

QVariantMap SentryService::sanitizedExtras(const QVariantMap &extras)
{
    QVariantMap result;
    const QStringList keys = sortedKeys(extras.keys()).mid(0, Constants::maxDictionaryKeys);
    for (const QString &key : keys) {
        if (auto value = sanitizedValue(extras.value(key), key))
            result.insert(key, *value);
    }
    return result;
}

QMap<QString, QVariantMap> SentryService::sanitizedContexts(const QMap<QString, QVariantMap> &contexts)
{
    QMap<QString, QVariantMap> result;
    const QStringList names = sortedKeys(contexts.keys()).mid(0, Constants::maxDictionaryKeys);
    for (const QString &name : names) {
        const QVariantMap cleaned = sanitizedExtras(contexts.value(name));
        if (!cleaned.isEmpty())
            result.insert(name, cleaned);
    }
    return result;
}

QMap<QString, QString> SentryService::sanitizedHeaders(const QMap<QString, QString> &headers)
{
    static const QStringList redactedNames {
        QStringLiteral("authorization"), QStringLiteral("cookie"), QStringLiteral("x-api-key")};
    QMap<QString, QString> result;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (redactedNames.contains(it.key().toLower()))
            result.insert(it.key(), redactedText);
        else
            result.insert(it.key(), sanitizedString(it.value(), it.key()));
    }
    return result;
}

QString SentryService::sanitizedErrorDescription(const QString &description)
{
    const QString text
        = DiagnosticsScrubber::redactEmailAddresses(withoutPrivateDetails(foldWhitespace(description)));
    if (GraphemeText::count(text) > Constants::maxStringLength)
        return QStringLiteral("\u2026") + GraphemeText::right(text, Constants::maxStringLength - 1);
    return text;
}

QString SentryService::sanitizedTagKey(const QString &key)
{
    return GraphemeText::left(key.trimmed(), Constants::maxTagKeyLength);
}

QString SentryService::sanitizedTagValue(const QString &value)
{
    return GraphemeText::left(foldWhitespace(value), Constants::maxTagValueLength);
}

std::optional<QString> SentryService::tagString(const QVariant &rawValue)
{
    const QVariant value = plain(rawValue);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(number) && number == std::trunc(number) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    default:
        return std::nullopt;
    }
}

void SentryService::scrubBreadcrumb(CrashReportBreadcrumb &breadcrumb)
{
    if (breadcrumb.message)
        breadcrumb.message = sanitizedString(*breadcrumb.message);
    if (breadcrumb.data)
        breadcrumb.data = sanitizedExtras(*breadcrumb.data);
}

CrashReportBreadcrumb SentryService::beforeBreadcrumb(CrashReportBreadcrumb breadcrumb)
{
    scrubBreadcrumb(breadcrumb);
    return breadcrumb;
}

void SentryService::scrubEvent(CrashReportEvent &event)
{
    if (event.user) {
        event.user->identifier.reset();
        event.user->email.reset();
        event.user->username.reset();
        event.user->name.reset();
        event.user->ipAddress.reset();
        if (event.user->data)
            event.user->data = sanitizedExtras(*event.user->data);
    }
    if (event.request) {
        if (event.request->url) {
            const auto url = redactedURLString(*event.request->url);
            event.request->url = url ? std::optional(withoutPrivateDetails(*url)) : std::nullopt;
        }
        if (event.request->headers)
            event.request->headers = sanitizedHeaders(*event.request->headers);
        event.request->cookies.reset();
        event.request->queryString.reset();
        event.request->fragment.reset();
    }
    if (event.extra)
        event.extra = sanitizedExtras(*event.extra);
    if (event.contexts)
        event.contexts = sanitizedContexts(*event.contexts);
    if (event.breadcrumbs) {
        for (CrashReportBreadcrumb &breadcrumb : *event.breadcrumbs)
            scrubBreadcrumb(breadcrumb);
    }
}

} // namespace murmelo
