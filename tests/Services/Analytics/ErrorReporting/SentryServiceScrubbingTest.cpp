#include "Services/Analytics/ErrorReporting/GraphemeText.h"
#include "Services/Analytics/ErrorReporting/SentryService.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace murmelo {
namespace {

using S = SentryService;

// ---------- Generators for the property tests ----------

class Generator {
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    {
    }

    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return number(1, 100) <= percent; }
    template <typename T> const T &pick(const std::vector<T> &items)
    {
        return items[size_t(number(0, int(items.size()) - 1))];
    }

    QString key()
    {
        static const std::vector<QString> keys {"session_id", "contains_key_code", "completion_tokens",
            "feed_url", "transcript_text", "clipboard", "user_email", "prompt", "account_id", "duration_ms",
            "stage", "count", "device_name", "status", "reason", "attempt", "route", "model", "payload_size",
            "partial_result", "Token", "ACCOUNTID"};
        return pick(keys) + (chance(30) ? QString::number(number(0, 99)) : QString());
    }

    QString text()
    {
        static const std::vector<QString> pieces {"the engine stopped", "alice@example.org",
            "see https://api.example.com/v1/items?session_id=abc#frag", "/home/alice/Documents/notes.txt",
            "/run/user/1000/murmelo.sock", "/media/bob/USB/clip.wav", "Bearer abc.def.ghi", "token=s3cr3t",
            "ABCDE-12345-FGHIJ", "\t\n  ", "plain words", "ö\u0301", "\U0001F1E9\U0001F1EA",
            "/Users/carol/Library/Logs", "x"};
        QString out;
        const int parts = number(0, 6);
        for (int i = 0; i < parts; ++i)
            out += pick(pieces) + QLatin1Char(' ');
        if (chance(10))
            out += QString(number(400, 900), QLatin1Char('a'));
        return out;
    }

    QVariant value(int depth)
    {
        switch (number(0, depth > 0 ? 8 : 5)) {
        case 0:
        case 1:
            return text();
        case 2:
            return number(-5, 5000);
        case 3:
            return chance(50);
        case 4:
            return chance(50) ? QVariant(QDateTime::currentDateTimeUtc()) : QVariant(QByteArray("raw"));
        case 5:
            return QStringLiteral("https://host.example/path/%1?q=1&token=x#f").arg(number(0, 9));
        case 6:
        case 7:
            return map(depth - 1);
        default: {
            QVariantList list;
            const int size = number(0, 40);
            for (int i = 0; i < size; ++i)
                list.append(value(depth - 1));
            return list;
        }
        }
    }

    QVariantMap map(int depth)
    {
        QVariantMap result;
        const int size = number(0, chance(20) ? 80 : 8);
        for (int i = 0; i < size; ++i)
            result.insert(key() + QStringLiteral("_") + QString::number(i), value(depth));
        return result;
    }

private:
    std::mt19937 m_random;
};

// ---------- Invariants every scrubbed value must hold ----------

void expectNoPrivateText(const QString &text)
{
    static const QRegularExpression email(
        QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(email.match(text).hasMatch()) << qPrintable(text);
    for (const char *leak :
        {"alice", "bob", "carol", "/run/user/1000", "s3cr3t", "ABCDE-12345-FGHIJ", "abc.def.ghi"})
        EXPECT_FALSE(text.contains(QLatin1String(leak))) << leak << " in " << qPrintable(text);
}

bool isUrlWithoutQuery(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

void expectScrubbed(const QVariant &value, const QString &key)
{
    if (S::isSensitiveKey(key)) {
        const QString text = value.toString();
        EXPECT_TRUE(text == QLatin1String("[redacted]") || isUrlWithoutQuery(text))
            << "sensitive key " << qPrintable(key) << " kept " << qPrintable(value.toString());
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        expectNoPrivateText(text);
        if (!isUrlWithoutQuery(text)) {
            EXPECT_LE(GraphemeText::count(text), S::Constants::maxStringLength);
        }
        EXPECT_FALSE(text.contains(QLatin1Char('?')) && text.startsWith(QLatin1String("http")));
        EXPECT_EQ(text, text.trimmed());
        break;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        EXPECT_FALSE(map.isEmpty());
        EXPECT_LE(map.size(), S::Constants::maxDictionaryKeys);
        for (auto it = map.begin(); it != map.end(); ++it)
            expectScrubbed(it.value(), it.key());
        break;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        EXPECT_FALSE(list.isEmpty());
        EXPECT_LE(list.size(), S::Constants::maxArrayItems);
        for (const QVariant &element : list)
            expectScrubbed(element, key);
        break;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        break;
    default:
        ADD_FAILURE() << "a value of type " << value.typeName() << " survived under " << qPrintable(key);
    }
}

TEST(SentryServiceScrubbingTest, PropertyEveryExtrasMapComesOutScrubbedBoundedAndStable)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Generator generate(seed);
        const QVariantMap input = generate.map(3);
        const QVariantMap once = S::sanitizedExtras(input);
        EXPECT_LE(once.size(), S::Constants::maxDictionaryKeys);
        for (auto it = once.begin(); it != once.end(); ++it)
            expectScrubbed(it.value(), it.key());
        EXPECT_EQ(S::sanitizedExtras(once), once) << "scrubbing twice must equal scrubbing once";
        if (HasFailure())
            return;
    }
}

TEST(SentryServiceScrubbingTest, PropertyMessagesLoseEmailsPathsAndCredentials)
{
    for (unsigned seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(seed);
        Generator generate(seed);
        const QString message = generate.text();
        const QString once = S::sanitizedString(message);
        expectNoPrivateText(once);
        EXPECT_EQ(S::sanitizedString(once), once);
        if (SentryService::containsEmailAddress(message)) {
            EXPECT_EQ(once, QStringLiteral("[redacted]"));
        }
        const QString description = S::sanitizedErrorDescription(message);
        expectNoPrivateText(description);
        EXPECT_LE(GraphemeText::count(description), S::Constants::maxStringLength);
        EXPECT_EQ(S::sanitizedErrorDescription(description), description);
        if (HasFailure())
            return;
    }
}

TEST(SentryServiceScrubbingTest, PropertyEventsKeepNoIdentityAndScrubTwiceTheSame)
{
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(seed);
        Generator generate(seed);
        CrashReportEvent event;
        event.message = QStringLiteral("kept as it is");
        event.user = CrashReportEvent::User {QStringLiteral("id"), QStringLiteral("a@b.cd"),
            QStringLiteral("alice"), QStringLiteral("Alice"), QStringLiteral("10.0.0.1"), generate.map(2)};
        event.request = CrashReportEvent::Request {QStringLiteral("https://h.example/p?q=1#f"),
            QMap<QString, QString> {{"Authorization", "Bearer x"}, {"Accept", "text/plain"}},
            QStringLiteral("c=1"), QStringLiteral("q=1"), QStringLiteral("f")};
        event.extra = generate.map(2);
        event.contexts = QMap<QString, QVariantMap> {
            {QStringLiteral("tracked_error"), generate.map(1)}, {QStringLiteral("empty"), {}}};
        event.breadcrumbs = QList<CrashReportBreadcrumb> {
            {CrashReportLevel::info, QStringLiteral("ui"), generate.text(), generate.map(1), {}}};
        S::scrubEvent(event);

        EXPECT_EQ(event.message, QStringLiteral("kept as it is"));
        EXPECT_FALSE(event.user->identifier || event.user->email || event.user->username || event.user->name
            || event.user->ipAddress);
        EXPECT_EQ(event.request->url, QStringLiteral("https://h.example/p"));
        EXPECT_EQ(
            event.request->headers->value(QStringLiteral("Authorization")), QStringLiteral("[redacted]"));
        EXPECT_EQ(event.request->headers->value(QStringLiteral("Accept")), QStringLiteral("text/plain"));
        EXPECT_FALSE(event.request->cookies || event.request->queryString || event.request->fragment);
        EXPECT_FALSE(event.contexts->contains(QStringLiteral("empty")));
        expectNoPrivateText(event.breadcrumbs->first().message.value_or(QString()));

        CrashReportEvent again = event;
        S::scrubEvent(again);
        EXPECT_EQ(again, event);
        if (HasFailure())
            return;
    }
}

// ---------- The documented cases, one table ----------

struct ExtrasCase {
    const char *name;
    QVariantMap input;
    std::function<void(const QVariantMap &)> check;
};

TEST(SentryServiceScrubbingTest, ExtrasTable)
{
    QVariantMap sixty;
    for (int i = 0; i < 60; ++i)
        sixty.insert(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), i);
    QVariantList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(QStringLiteral("item %1").arg(i));

    const ExtrasCase cases[] = {
        {"every type under a sensitive key is redacted",
            {{"session_id", "abc"}, {"contains_key_code", true}, {"completion_tokens", 512}},
            [](const QVariantMap &out) {
                for (const char *key : {"session_id", "contains_key_code", "completion_tokens"})
                    EXPECT_EQ(out.value(QLatin1String(key)), QVariant(QStringLiteral("[redacted]"))) << key;
            }},
        {"a URL under a sensitive key loses only its query and fragment",
            {{"feed_url", "https://updates.example.com/feed.xml?channel=beta#top"}},
            [](const QVariantMap &out) {
                EXPECT_EQ(
                    out.value("feed_url").toString(), QStringLiteral("https://updates.example.com/feed.xml"));
            }},
        {"sixty keys keep the first fifty in order", sixty,
            [](const QVariantMap &out) {
                EXPECT_EQ(out.size(), 50);
                EXPECT_TRUE(out.contains("k49"));
                EXPECT_FALSE(out.contains("k50"));
            }},
        {"a list keeps its first 25 items; an empty result is left out",
            {{"steps", thirty}, {"dates", QVariantList {QDateTime::currentDateTimeUtc()}}},
            [](const QVariantMap &out) {
                EXPECT_EQ(out.value("steps").toList().size(), 25);
                EXPECT_EQ(out.value("steps").toList().first().toString(), QStringLiteral("item 0"));
                EXPECT_FALSE(out.contains("dates"));
            }},
        {"nested maps are judged by their own keys",
            {{"request", QVariantMap {{"token", "t0k"}, {"stage", "upload"}}}},
            [](const QVariantMap &out) {
                const QVariantMap nested = out.value("request").toMap();
                EXPECT_EQ(nested.value("token").toString(), QStringLiteral("[redacted]"));
                EXPECT_EQ(nested.value("stage").toString(), QStringLiteral("upload"));
            }},
        {"dates and bytes are left out, key and all",
            {{"when", QDateTime::currentDateTimeUtc()}, {"bytes", QByteArray("x")}, {"n", 1.5}},
            [](const QVariantMap &out) { EXPECT_EQ(out.keys(), QStringList {"n"}); }},
        {"texts fold white space and lose e-mails",
            {{"note", "a\t\tb\n c  "}, {"who", "contact alice@example.org please"}},
            [](const QVariantMap &out) {
                EXPECT_EQ(out.value("note").toString(), QStringLiteral("a b c"));
                EXPECT_EQ(out.value("who").toString(), QStringLiteral("[redacted]"));
            }},
        {"Linux user folders lose the user name",
            {{"file", "/home/alice/Music/a.wav"}, {"socket", "/run/user/1000/bus"},
                {"disk", "/run/media/bob/Stick/x"}},
            [](const QVariantMap &out) {
                EXPECT_EQ(out.value("file").toString(), QStringLiteral("/home/REDACTED/Music/a.wav"));
                EXPECT_EQ(out.value("socket").toString(), QStringLiteral("/run/user/REDACTED/bus"));
                EXPECT_EQ(out.value("disk").toString(), QStringLiteral("/run/media/REDACTED/Stick/x"));
            }},
        {"JSON values from analytics properties are judged by what they hold",
            {{"count", QVariant::fromValue(QJsonValue(3))}, {"label", QVariant::fromValue(QJsonValue("x"))}},
            [](const QVariantMap &out) {
                EXPECT_EQ(out.value("count").toInt(), 3);
                EXPECT_EQ(out.value("label").toString(), QStringLiteral("x"));
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(S::sanitizedExtras(c.input));
    }
}

TEST(SentryServiceScrubbingTest, StringsAndDescriptions)
{
    EXPECT_EQ(S::sanitizedString(QString(700, QLatin1Char('x'))), QString(512, QLatin1Char('x')));
    const QString longUrl = QStringLiteral("https://h.example/") + QString(600, QLatin1Char('p'));
    EXPECT_EQ(S::sanitizedString(longUrl), longUrl) << "a URL is not cut";
    EXPECT_EQ(S::sanitizedString(QString(), QStringLiteral("token")), QStringLiteral("[redacted]"));
    EXPECT_EQ(S::sanitizedString(QString(), QStringLiteral("note")), QString());
    EXPECT_EQ(S::sanitizedString(QStringLiteral("https://user:pw@h.example:8443/a/b?x=1")),
        QStringLiteral("https://user@h.example:8443/a/b"));
    EXPECT_EQ(S::sanitizedString(QStringLiteral("Authorization: Bearer eyJhbGciOi.eyJzdWIi.sig")),
        QStringLiteral("Authorization: Bearer [redacted]"));

    const QString description = QString(88, QLatin1Char('s')) + QString(512, QLatin1Char('e'));
    const QString cut = S::sanitizedErrorDescription(description);
    EXPECT_EQ(cut, QStringLiteral("\u2026") + QString(511, QLatin1Char('e')));
    EXPECT_EQ(S::sanitizedErrorDescription(QStringLiteral("open /home/alice/x failed")),
        QStringLiteral("open /home/REDACTED/x failed"));
}

TEST(SentryServiceScrubbingTest, SensitiveKeysMatchFragmentsAnywhere)
{
    for (const char *key : {"hotkey_kind", "contains_key_code", "completion_tokens", "feed_url", "SESSION_ID",
             "userEmail", "partial_text", "request_body_size"})
        EXPECT_TRUE(S::isSensitiveKey(QString::fromLatin1(key))) << key;
    for (const char *key : {"duration_ms", "stage", "route"})
        EXPECT_FALSE(S::isSensitiveKey(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(S::isSensitiveKey(std::nullopt));
}

TEST(SentryServiceScrubbingTest, TagsAndTagStrings)
{
    EXPECT_EQ(S::sanitizedTagKey(QStringLiteral("  ") + QString(40, QLatin1Char('k'))),
        QString(32, QLatin1Char('k')));
    EXPECT_EQ(S::sanitizedTagValue(QStringLiteral("a\nb\t c") + QString(300, QLatin1Char('v'))).size(), 200);
    EXPECT_TRUE(S::sanitizedTagValue(QStringLiteral("a\nb\t c")) == QStringLiteral("a b c"));

    const struct {
        QVariant value;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("text"), QStringLiteral("text")},
        {true, QStringLiteral("true")},
        {false, QStringLiteral("false")},
        {42, QStringLiteral("42")},
        {qint64(-7), QStringLiteral("-7")},
        {48000.0, QStringLiteral("48000.0")},
        {0.1, QStringLiteral("0.1")},
        {QDateTime::currentDateTimeUtc(), std::nullopt},
        {QVariantMap {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S::tagString(c.value), c.expected) << qPrintable(c.value.toString());
}

TEST(SentryServiceScrubbingTest, BreadcrumbsScrubbedByTheHookStayTheSame)
{
    CrashReportBreadcrumb crumb {CrashReportLevel::info, QStringLiteral("ui"),
        QStringLiteral("Opened   /home/alice/x\tfor alice@example.org"),
        QVariantMap {{"prompt", "write me a poem"}, {"count", 2}}, {}};
    const CrashReportBreadcrumb once = S::beforeBreadcrumb(crumb);
    EXPECT_EQ(once.message, QStringLiteral("[redacted]"));
    EXPECT_EQ(once.data->value("prompt").toString(), QStringLiteral("[redacted]"));
    EXPECT_EQ(once.data->value("count").toInt(), 2);
    EXPECT_EQ(S::beforeBreadcrumb(once), once);
}

} // namespace
} // namespace murmelo
