#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Analytics/ErrorReporting/GraphemeText.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace murmelo {
namespace {

TrackedErrorArgs fullArgs()
{
    TrackedErrorArgs args;
    args.code = QStringLiteral("save_failed");
    args.message = QStringLiteral("The settings file could not be saved.");
    args.operation = QStringLiteral("save_settings");
    args.surface = QStringLiteral("SettingsStore");
    args.severity = TrackedError::Severity::warning;
    args.retryable = true;
    args.underlyingError
        = UnderlyingError {QStringLiteral("posix"), 28, QStringLiteral("No space left on device")};
    args.breadcrumbs = {QStringLiteral("opened"), QStringLiteral("wrote")};
    args.extraProperties = {{QStringLiteral("bytes"), 12}};
    args.fingerprintOverride = QStringLiteral("settings-save");
    args.messageID = QStringLiteral("msg-1");
    return args;
}

struct FactoryCase {
    const char *name;
    std::function<TrackedError(const TrackedErrorArgs &)> factory;
    const char *domain;
    LogCategory category;
    bool keepsBreadcrumbs;
    bool keepsOverride;
};

TEST(TrackedErrorTest, FactoriesFixDomainCategoryAndWhatEachAreaKeeps)
{
    const FactoryCase cases[] = {
        {"transcription", TrackedError::transcription, "transcription.pipeline", LogCategory::transcription,
            true, false},
        {"settings", TrackedError::settings, "settings", LogCategory::settings, false, true},
        {"lifecycle", TrackedError::lifecycle, "app.lifecycle", LogCategory::lifecycle, true, true},
        {"ui", TrackedError::ui, "ui", LogCategory::ui, true, false},
        {"audio", TrackedError::audio, "audio.capture", LogCategory::audio, true, false},
        {"llm", TrackedError::llm, "llm", LogCategory::models, false, false},
        {"input", TrackedError::input, "input", LogCategory::input, false, false},
    };
    const TrackedErrorArgs args = fullArgs();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackedError error = c.factory(args);
        EXPECT_EQ(error.domain, QLatin1String(c.domain));
        EXPECT_EQ(error.category, c.category);
        EXPECT_EQ(error.code, args.code);
        EXPECT_EQ(error.message, args.message);
        EXPECT_EQ(error.operation, args.operation);
        EXPECT_EQ(error.surface, args.surface);
        EXPECT_EQ(error.severity, args.severity);
        EXPECT_TRUE(error.retryable);
        EXPECT_EQ(error.underlyingError, args.underlyingError);
        EXPECT_EQ(error.extraProperties, args.extraProperties);
        EXPECT_FALSE(error.messageID.has_value()) << "factories never set a message identifier";
        EXPECT_EQ(error.breadcrumbs, c.keepsBreadcrumbs ? args.breadcrumbs : QStringList {});
        EXPECT_EQ(error.fingerprintOverride, c.keepsOverride ? args.fingerprintOverride : std::nullopt);
    }
}

TEST(TrackedErrorTest, UnderlyingDescriptionFollowsTheInitialiserRule)
{
    TrackedErrorArgs args = fullArgs();
    args.underlyingErrorDescription = QString(); // given, even empty: kept as given
    EXPECT_EQ(TrackedError::ui(args).underlyingErrorDescription, QString());

    args.underlyingErrorDescription.reset(); // none given: the underlying error's text
    EXPECT_EQ(TrackedError::ui(args).underlyingErrorDescription, QStringLiteral("No space left on device"));

    args.underlyingError.reset(); // neither: absent
    EXPECT_FALSE(TrackedError::ui(args).underlyingErrorDescription.has_value());
}

TEST(TrackedErrorTest, MakeKeepsEveryFieldAsGiven)
{
    const TrackedError error = TrackedError::make(QStringLiteral("export"), LogCategory::support, fullArgs());
    EXPECT_EQ(error.domain, QStringLiteral("export"));
    EXPECT_EQ(error.category, LogCategory::support);
    EXPECT_EQ(error.messageID, QStringLiteral("msg-1"));
    EXPECT_EQ(error.breadcrumbs.size(), 2);
    EXPECT_EQ(error.fingerprint(), QStringLiteral("settings-save"));
}

TEST(TrackedErrorTest, FingerprintIsOverrideOrDomainOperationCode)
{
    TrackedError error = TrackedError::ui({.code = QStringLiteral("sentry_test_warning"),
        .message = QStringLiteral("m"),
        .operation = QStringLiteral("cli"),
        .surface = QStringLiteral("s")});
    EXPECT_EQ(error.fingerprint(), QStringLiteral("ui|cli|sentry_test_warning"));
    error.fingerprintOverride = QStringLiteral("grouped");
    EXPECT_EQ(error.fingerprint(), QStringLiteral("grouped"));
    error.fingerprintOverride = QString();
    EXPECT_EQ(error.fingerprint(), QString());
    EXPECT_EQ(error.analyticsProperties().value(QStringLiteral("fingerprint")).toString(),
        QStringLiteral("unknown"));
}

TEST(TrackedErrorTest, SeverityReadsOnlyItsExactRawValues)
{
    EXPECT_EQ(enumFromString<TrackedError::Severity>(u"warning"), TrackedError::Severity::warning);
    EXPECT_EQ(enumFromString<TrackedError::Severity>(u"critical"), TrackedError::Severity::critical);
    EXPECT_FALSE(enumFromString<TrackedError::Severity>(u"Warning").has_value());
    EXPECT_FALSE(enumFromString<TrackedError::Severity>(u"fatal").has_value());
}

struct PropertyCase {
    const char *name;
    std::function<void(TrackedError &)> change;
    std::function<void(const AnalyticsProperties &)> check;
};

TEST(TrackedErrorTest, AnalyticsPropertiesTable)
{
    const PropertyCase cases[] = {
        {"the nine fixed entries", [](TrackedError &) {},
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"error_domain").toString(), QStringLiteral("ui"));
                EXPECT_EQ(p.value(u"error_code").toString(), QStringLiteral("render_failed"));
                EXPECT_EQ(p.value(u"message").toString(), QStringLiteral("Rendering failed."));
                EXPECT_EQ(p.value(u"log_category").toString(), QStringLiteral("ui"));
                EXPECT_EQ(p.value(u"operation").toString(), QStringLiteral("render"));
                EXPECT_EQ(p.value(u"surface").toString(), QStringLiteral("MainWindow"));
                EXPECT_EQ(p.value(u"severity").toString(), QStringLiteral("error"));
                EXPECT_EQ(p.value(u"retryable"), QJsonValue(false));
                EXPECT_EQ(p.value(u"fingerprint").toString(), QStringLiteral("ui|render|render_failed"));
                for (const char *absent : {"error_family", "oslog_message_id", "underlying_error",
                         "underlying_error_domain", "underlying_error_code", "breadcrumbs"})
                    EXPECT_FALSE(p.contains(QLatin1String(absent))) << absent;
            }},
        {"a message of spaces is unknown", [](TrackedError &e) { e.message = QStringLiteral("   \n "); },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"message").toString(), QStringLiteral("unknown"));
            }},
        {"a long message keeps its first 256 characters",
            [](TrackedError &e) { e.message = QString(300, QLatin1Char('m')); },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"message").toString(), QString(256, QLatin1Char('m')));
            }},
        {"a cut counts characters as the user sees them",
            [](TrackedError &e) {
                e.message.clear();
                for (int i = 0; i < 300; ++i)
                    e.message += QStringLiteral("\U0001F1E9\U0001F1EA"); // one flag: two code points
            },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(GraphemeText::count(p.value(u"message").toString()), 256);
                EXPECT_EQ(p.value(u"message").toString().size(), 256 * 4);
            }},
        {"category App is lower-cased", [](TrackedError &e) { e.category = LogCategory::app; },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"log_category").toString(), QStringLiteral("app"));
            }},
        {"twelve breadcrumbs give the first ten",
            [](TrackedError &e) {
                for (int i = 0; i < 12; ++i)
                    e.breadcrumbs.append(QStringLiteral("step %1").arg(i));
            },
            [](const AnalyticsProperties &p) {
                const QJsonArray trail = p.value(u"breadcrumbs").toArray();
                ASSERT_EQ(trail.size(), 10);
                EXPECT_EQ(trail.first().toString(), QStringLiteral("step 0"));
                EXPECT_EQ(trail.last().toString(), QStringLiteral("step 9"));
            }},
        {"a breadcrumb is trimmed and cut to 96",
            [](TrackedError &e) { e.breadcrumbs = {QStringLiteral("  ") + QString(120, QLatin1Char('b'))}; },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(
                    p.value(u"breadcrumbs").toArray().first().toString(), QString(96, QLatin1Char('b')));
            }},
        {"an extra replaces a computed entry",
            [](TrackedError &e) { e.extraProperties.insert(QStringLiteral("message"), 7); },
            [](const AnalyticsProperties &p) { EXPECT_EQ(p.value(u"message"), QJsonValue(7)); }},
        {"extras are copied unchanged",
            [](TrackedError &e) {
                e.extraProperties.insert(QStringLiteral("nested"), QJsonObject {{"a", 1}});
            },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"nested"), QJsonValue(QJsonObject {{"a", 1}}));
            }},
        {"an underlying error gives its domain and integer code",
            [](TrackedError &e) {
                e.underlyingError
                    = UnderlyingError {QStringLiteral("posix"), 5000000000LL, QStringLiteral("d")};
                e.underlyingErrorDescription = QStringLiteral("Input/output error");
            },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"underlying_error_domain").toString(), QStringLiteral("posix"));
                EXPECT_EQ(p.value(u"underlying_error_code").toInteger(), 5000000000LL);
                EXPECT_EQ(p.value(u"underlying_error").toString(), QStringLiteral("Input/output error"));
            }},
        {"an empty underlying description gives no key",
            [](TrackedError &e) { e.underlyingErrorDescription = QString(); },
            [](const AnalyticsProperties &p) { EXPECT_FALSE(p.contains(u"underlying_error")); }},
        {"an empty message identifier gives no key, a present one is kept",
            [](TrackedError &e) { e.messageID = QString(); },
            [](const AnalyticsProperties &p) { EXPECT_FALSE(p.contains(u"oslog_message_id")); }},
        {"a message identifier is kept", [](TrackedError &e) { e.messageID = QStringLiteral("log-42"); },
            [](const AnalyticsProperties &p) {
                EXPECT_EQ(p.value(u"oslog_message_id").toString(), QStringLiteral("log-42"));
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackedError error = TrackedError::ui({.code = QStringLiteral("render_failed"),
            .message = QStringLiteral("Rendering failed."),
            .operation = QStringLiteral("render"),
            .surface = QStringLiteral("MainWindow")});
        c.change(error);
        c.check(error.analyticsProperties());
    }
}

TEST(TrackedErrorTest, ErrorFamilyComesFromTheInstalledCatalogue)
{
    const TrackedError error = TrackedError::settings(
        {.code = QStringLiteral("c"), .message = QStringLiteral("m"), .operation = QStringLiteral("o")});
    EXPECT_FALSE(error.analyticsProperties().contains(u"error_family"));

    TrackedError::setErrorFamilyResolver(
        [](const QString &domain, const QString &) -> std::optional<QString> {
            if (domain == QLatin1String("settings"))
                return QStringLiteral("storage");
            return std::nullopt;
        });
    EXPECT_EQ(error.analyticsProperties().value(u"error_family").toString(), QStringLiteral("storage"));
    TrackedError unknownDomain = error;
    unknownDomain.domain = QStringLiteral("elsewhere");
    EXPECT_FALSE(unknownDomain.analyticsProperties().contains(u"error_family"));
    TrackedError::setErrorFamilyResolver(nullptr);
}

TEST(GraphemeTextTest, CutsNeverSplitACharacter)
{
    const QString accented = QStringLiteral("e\u0301"); // e + combining acute: one character
    const QString text = accented + accented + QStringLiteral("x");
    EXPECT_EQ(GraphemeText::count(text), 3);
    EXPECT_EQ(GraphemeText::left(text, 1), accented);
    EXPECT_EQ(GraphemeText::right(text, 2), accented + QStringLiteral("x"));
    EXPECT_EQ(GraphemeText::left(text, 10), text);
    EXPECT_EQ(GraphemeText::right(text, 0), QString());
}

} // namespace
} // namespace murmelo
