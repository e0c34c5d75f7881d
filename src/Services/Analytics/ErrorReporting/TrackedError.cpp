#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include "Services/Analytics/ErrorReporting/GraphemeText.h"

#include <QJsonArray>

#include <atomic>

namespace murmelo {

namespace {

constexpr qsizetype maxPropertyBreadcrumbs = 10;

std::atomic<TrackedError::ErrorFamilyResolver> familyResolver {nullptr};

struct AreaRules {
    const char *domain;
    LogCategory category;
    bool keepsBreadcrumbs;
    bool keepsFingerprintOverride;
};

TrackedError build(const TrackedErrorArgs &args, const AreaRules &rules)
{
    TrackedErrorArgs areaArgs = args;
    areaArgs.messageID.reset();
    if (!rules.keepsBreadcrumbs)
        areaArgs.breadcrumbs.clear();
    if (!rules.keepsFingerprintOverride)
        areaArgs.fingerprintOverride.reset();
    return TrackedError::make(QString::fromLatin1(rules.domain), rules.category, areaArgs);
}

} // namespace

QString sanitizedAnalyticsString(const QString &value, const QString &fallback, int maxLength)
{
    QString result = value.trimmed();
    if (result.isEmpty())
        result = fallback;
    return GraphemeText::left(result, maxLength);
}

TrackedError TrackedError::make(const QString &domain, LogCategory category, const TrackedErrorArgs &args)
{
    TrackedError error;
    error.domain = domain;
    error.code = args.code;
    error.message = args.message;
    error.category = category;
    error.operation = args.operation;
    error.surface = args.surface;
    error.severity = args.severity;
    error.retryable = args.retryable;
    error.underlyingError = args.underlyingError;
    if (args.underlyingErrorDescription)
        error.underlyingErrorDescription = args.underlyingErrorDescription;
    else if (args.underlyingError)
        error.underlyingErrorDescription = args.underlyingError->localizedDescription;
    error.breadcrumbs = args.breadcrumbs;
    error.extraProperties = args.extraProperties;
    error.messageID = args.messageID;
    error.fingerprintOverride = args.fingerprintOverride;
    return error;
}

void TrackedError::setErrorFamilyResolver(ErrorFamilyResolver resolver)
{
    familyResolver.store(resolver, std::memory_order_release);
}

QString TrackedError::fingerprint() const
{
    if (fingerprintOverride)
        return *fingerprintOverride;
    return domain + QLatin1Char('|') + operation + QLatin1Char('|') + code;
}

AnalyticsProperties TrackedError::analyticsProperties() const
{
    const QString unknown = QStringLiteral("unknown");
    auto clean = [&unknown](const QString &value, int limit) {
        return sanitizedAnalyticsString(value, unknown, limit);
    };

    AnalyticsProperties properties;
    properties.insert(QStringLiteral("error_domain"), clean(domain, 80));
    properties.insert(QStringLiteral("error_code"), clean(code, 80));
    properties.insert(QStringLiteral("message"), clean(message, 256));
    properties.insert(QStringLiteral("log_category"), clean(enumToString(category).toLower(), 48));
    properties.insert(QStringLiteral("operation"), clean(operation, 80));
    properties.insert(QStringLiteral("surface"), clean(surface, 80));
    properties.insert(QStringLiteral("severity"), clean(enumToString(severity), 16));
    properties.insert(QStringLiteral("retryable"), retryable);
    properties.insert(QStringLiteral("fingerprint"), clean(fingerprint(), 160));
    if (const auto resolver = familyResolver.load(std::memory_order_acquire)) {
        if (const auto family = resolver(domain, code))
            properties.insert(QStringLiteral("error_family"), clean(*family, 32));
    }
    if (messageID && !messageID->isEmpty())
        properties.insert(QStringLiteral("oslog_message_id"), clean(*messageID, 96));
    if (underlyingErrorDescription && !underlyingErrorDescription->isEmpty())
        properties.insert(QStringLiteral("underlying_error"), clean(*underlyingErrorDescription, 256));
    if (underlyingError) {
        properties.insert(QStringLiteral("underlying_error_domain"), clean(underlyingError->domain, 96));
        properties.insert(QStringLiteral("underlying_error_code"), underlyingError->code);
    }
    if (!breadcrumbs.isEmpty()) {
        QJsonArray trail;
        for (const QString &crumb : breadcrumbs.mid(0, maxPropertyBreadcrumbs))
            trail.append(clean(crumb, 96));
        properties.insert(QStringLiteral("breadcrumbs"), trail);
    }
    for (auto it = extraProperties.begin(); it != extraProperties.end(); ++it)
        properties.insert(it.key(), it.value());
    return properties;
}

TrackedError TrackedError::transcription(const TrackedErrorArgs &args)
{
    return build(args, {"transcription.pipeline", LogCategory::transcription, true, false});
}

TrackedError TrackedError::settings(const TrackedErrorArgs &args)
{
    return build(args, {"settings", LogCategory::settings, false, true});
}

TrackedError TrackedError::lifecycle(const TrackedErrorArgs &args)
{
    return build(args, {"app.lifecycle", LogCategory::lifecycle, true, true});
}

TrackedError TrackedError::ui(const TrackedErrorArgs &args)
{
    return build(args, {"ui", LogCategory::ui, true, false});
}

TrackedError TrackedError::audio(const TrackedErrorArgs &args)
{
    return build(args, {"audio.capture", LogCategory::audio, true, false});
}

TrackedError TrackedError::llm(const TrackedErrorArgs &args)
{
    return build(args, {"llm", LogCategory::models, false, false});
}

TrackedError TrackedError::input(const TrackedErrorArgs &args)
{
    return build(args, {"input", LogCategory::input, false, false});
}

} // namespace murmelo
