#pragma once

#include "Services/Analytics/ErrorReporting/CrashReportEvent.h"
#include "Services/Analytics/ErrorReporting/CrashReportingService.h"
#include "Services/Analytics/ErrorReporting/SentryConfiguration.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace murmelo {

// The program's wrapper over the crash-reporting client. Until a service address is
// configured it is disabled: captures and breadcrumbs are dropped. Its static
// functions keep personal and secret data out of every report: values under
// sensitive keys, e-mail addresses, URL queries and fragments, credentials, user
// names in home, runtime and media folder paths, and the identity of the user; and
// they bound every text, map and list.
class SentryService final : public CrashReportingService {
public:
    struct Constants {
        static constexpr qsizetype maxTagKeyLength = 32;
        static constexpr qsizetype maxTagValueLength = 200;
        static constexpr qsizetype maxStringLength = 512;
        static constexpr qsizetype maxDictionaryKeys = 50;
        static constexpr qsizetype maxArrayItems = 25;
        static constexpr qsizetype maxBreadcrumbs = 10;
    };

    explicit SentryService(std::optional<SentryConfiguration> configuration);

    static SentryService &shared();

    bool isConfigured() const { return m_configuration.has_value(); }

    void capture(const TrackedError &error) override;
    void addBreadcrumb(const QString &category, const QString &message,
        CrashReportLevel level = CrashReportLevel::info, const QVariantMap &data = {}) override;

    // --- Report scrubbing: pure functions, safe on any thread.
    static QString sanitizedString(const QString &text, const std::optional<QString> &key = std::nullopt);
    // Nothing for a value that cannot be sent (dates, bytes, objects, empty maps/lists).
    static std::optional<QVariant> sanitizedValue(
        const QVariant &value, const std::optional<QString> &key = std::nullopt);
    static QVariantMap sanitizedExtras(const QVariantMap &extras);
    static QMap<QString, QVariantMap> sanitizedContexts(const QMap<QString, QVariantMap> &contexts);
    static QMap<QString, QString> sanitizedHeaders(const QMap<QString, QString> &headers);
    static QString sanitizedErrorDescription(const QString &description);
    static QString sanitizedTagKey(const QString &key);
    static QString sanitizedTagValue(const QString &value);
    static std::optional<QString> tagString(const QVariant &value);
    static bool isSensitiveKey(const std::optional<QString> &key);
    static std::optional<QString> redactedURLString(const QString &text);
    static bool containsEmailAddress(const QString &text);
    static void scrubEvent(CrashReportEvent &event);
    static void scrubBreadcrumb(CrashReportBreadcrumb &breadcrumb);
    // The client's before-breadcrumb hook: never drops a breadcrumb.
    static CrashReportBreadcrumb beforeBreadcrumb(CrashReportBreadcrumb breadcrumb);

private:
    const std::optional<SentryConfiguration> m_configuration;
    std::atomic<bool> m_captureDroppedLogged {false};
};

} // namespace murmelo
