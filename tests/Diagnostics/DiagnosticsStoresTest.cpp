#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Diagnostics/DiagnosticsErrorStore.h"
#include "Diagnostics/DiagnosticsEventStore.h"
#include "Diagnostics/DiagnosticsTrace.h"
#include "Support/AppPaths.h"
#include "Support/Async/ManualClock.h"
#include "TestSupport/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

const QDateTime someTime = QDateTime::fromString(QStringLiteral("2026-03-01T09:15:30Z"), Qt::ISODate);

QList<QByteArray> linesOf(const std::optional<QByteArray> &data)
{
    QList<QByteArray> lines = data.value_or(QByteArray()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QJsonObject parse(const QByteArray &line)
{
    QJsonParseError error {};
    const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
    return object;
}

class StoresTest : public ::testing::Test {
protected:
    QTemporaryDir folder {testing::TestEnvironment::root() + QStringLiteral("/stores-XXXXXX")};
};

TEST_F(StoresTest, EventLinesCarryTimeTraceNameAndTypedFields)
{
    DiagnosticsEventStore store(folder.path());
    EXPECT_FALSE(store.readAll().has_value()) << "nothing before the first event";
    store.record(
        QStringLiteral("app_quit_requested"), {{QStringLiteral("source"), QStringLiteral("S")}}, someTime);
    store.record(QStringLiteral("launch"), {}, someTime);
    store.record(QStringLiteral("mixed"),
        {{QStringLiteral("flag"), true}, {QStringLiteral("count"), qint64(3)},
            {QStringLiteral("ratio"), 0.5}},
        someTime);
    store.flush();

    const auto lines = linesOf(store.readAll());
    ASSERT_EQ(lines.size(), 3);
    const QByteArray trace = DiagnosticsTrace::launchTraceID().toLatin1();
    EXPECT_EQ(lines[0],
        R"({"ts":"2026-03-01T09:15:30Z","trace_id":")" + trace
            + R"(","name":"app_quit_requested","fields":{"source":{"string":{"_0":"S"}}}})");
    EXPECT_EQ(parse(lines[1]).value(u"fields").toObject(), QJsonObject());
    const auto fields = diagnosticsFieldsFromJson(parse(lines[2]).value(u"fields"));
    ASSERT_TRUE(fields.has_value()) << qPrintable(fields.error());
    EXPECT_EQ(fields->value(QStringLiteral("flag")), DiagnosticsJSONValue(true));
    EXPECT_EQ(fields->value(QStringLiteral("count")), DiagnosticsJSONValue(qint64(3)));
    EXPECT_EQ(fields->value(QStringLiteral("ratio")), DiagnosticsJSONValue(0.5));
}

TEST_F(StoresTest, AnEventWithoutATimeIsStampedByTheStoresClock)
{
    ManualClock clock(someTime.addSecs(60));
    DiagnosticsEventStore store(folder.path(), clock);
    store.record(QStringLiteral("tick"), {});
    store.flush();
    EXPECT_EQ(parse(linesOf(store.readAll()).at(0)).value(u"ts").toString(),
        QStringLiteral("2026-03-01T09:16:30Z"));
}

TEST_F(StoresTest, EventFieldsNeverKeepDictatedTextOrContactDetails)
{
    DiagnosticsEventStore store(folder.path());
    store.record(QStringLiteral("paste"),
        {{QStringLiteral("transcript_preview"), QStringLiteral("dear diary")},
            {QStringLiteral("clipboard_text"), QStringLiteral("copied words")},
            {QStringLiteral("note"), QStringLiteral("mail bob@example.org with token=abc123")},
            {QStringLiteral("transcript_length"), qint64(10)}},
        someTime);
    store.flush();
    const QByteArray line = linesOf(store.readAll()).at(0);
    for (const char *leak : {"dear diary", "copied words", "bob@example.org", "abc123"})
        EXPECT_FALSE(line.contains(leak)) << leak;
    const auto fields = diagnosticsFieldsFromJson(parse(line).value(u"fields"));
    EXPECT_EQ(fields->value(QStringLiteral("transcript_length")), DiagnosticsJSONValue(qint64(10)));
    EXPECT_EQ(fields->value(QStringLiteral("note")),
        DiagnosticsJSONValue(QStringLiteral("mail [redacted_email] with token=[redacted]")));
}

TEST_F(StoresTest, ErrorLinesHoldTheRecordsFieldsInOrder)
{
    DiagnosticsErrorStore store(folder.path());
    TrackedError error = TrackedError::audio({.code = QStringLiteral("device_lost"),
        .message = QStringLiteral("The microphone at /home/ann/x went away."),
        .operation = QStringLiteral("capture"),
        .surface = QStringLiteral("CaptureCoordinator"),
        .severity = TrackedError::Severity::critical,
        .retryable = true});
    store.record(error, someTime);
    error.messageID = QStringLiteral("m-1");
    error.underlyingErrorDescription = QStringLiteral("Connection refused");
    error.extraProperties = {{QStringLiteral("duration_ms"), 12}};
    store.record(error, someTime);
    store.flush();

    const auto lines = linesOf(store.readAll());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
        R"({"ts":"2026-03-01T09:15:30Z","trace_id":")" + DiagnosticsTrace::launchTraceID().toLatin1()
            + R"(","domain":"audio.capture","code":"device_lost",)"
              R"("message":"The microphone at \/home\/REDACTED\/x went away.","operation":"capture",)"
              R"("surface":"CaptureCoordinator","severity":"critical","retryable":true,"extra":{}})")
        << "no message_id or underlying_error when absent; no user name in paths";
    const QJsonObject second = parse(lines[1]);
    EXPECT_EQ(second.value(u"message_id").toString(), QStringLiteral("m-1"));
    EXPECT_EQ(second.value(u"underlying_error").toString(), QStringLiteral("Connection refused"));
    EXPECT_EQ(second.value(u"extra").toObject().value(u"duration_ms"),
        QJsonValue(QJsonObject {{"int", QJsonObject {{"_0", 12}}}}));
}

TEST_F(StoresTest, ErrorLinesNeverKeepContactDetailsOrCredentials)
{
    const TrackedError error = TrackedError::ui({.code = QStringLiteral("sign_in_failed"),
        .message = QStringLiteral("Sign-in for jane.doe@example.com failed"),
        .extraProperties = {{QStringLiteral("access_token"), QStringLiteral("tok")},
            {QStringLiteral("license"), QStringLiteral("ABCDE-12345-FGHIJ")}},
        .underlyingErrorDescription = QStringLiteral("401 Authorization: Bearer abcdef123456")});
    const QByteArray line = *DiagnosticsErrorStore::makeRecord(error, QStringLiteral("t")).encode();
    for (const char *leak : {"jane.doe", "abcdef123456", "\"tok\"", "ABCDE-12345-FGHIJ"})
        EXPECT_FALSE(line.contains(leak)) << leak << " in " << line.constData();
}

// A store's file after two small lines around one enormous record: under its cap,
// with the small lines intact.
template <typename Store> void expectBoundedAroundHugeRecord(const Store &store, qint64 cap)
{
    const std::optional<QByteArray> data = store.readAll();
    ASSERT_TRUE(data.has_value());
    EXPECT_LT(data->size(), cap);
    const auto lines = linesOf(data);
    ASSERT_EQ(lines.size(), 3) << "the first line was deleted with an oversized file";
    EXPECT_TRUE(lines[0].contains("before")) << lines[0].left(200).constData();
    EXPECT_TRUE(lines[2].contains("after")) << lines[2].left(200).constData();
    EXPECT_LT(lines[1].size(), 256 * 1024) << "one line is a small part of the file";
    parse(lines[1]);
}

TEST_F(StoresTest, ATenMegabyteErrorReportLeavesTheLogUnderItsCapWithEarlierLinesIntact)
{
    DiagnosticsErrorStore store(folder.path());
    const auto small = [](const char *message) {
        return TrackedError::audio(
            {.code = QStringLiteral("device_lost"), .message = QLatin1String(message)});
    };
    const QString huge(10 * 1024 * 1024, QLatin1Char('m'));
    TrackedError big = TrackedError::audio({.code = huge,
        .message = huge,
        .operation = huge,
        .surface = huge,
        .messageID = huge,
        .underlyingErrorDescription = huge});
    big.domain = huge;
    big.extraProperties = {{QStringLiteral("detail"), huge}, {QString(64, QLatin1Char('k')), huge}};
    for (int i = 0; i < 20'000; ++i)
        big.extraProperties.insert(QStringLiteral("key_%1").arg(i), QString(250, QLatin1Char('v')));

    store.record(small("before"), someTime);
    store.record(big, someTime);
    store.record(small("after"), someTime);
    store.flush();
    expectBoundedAroundHugeRecord(store, DiagnosticsErrorStore::maxBytes);
}

TEST_F(StoresTest, ATenMegabyteEventLeavesTheLogUnderItsCapWithEarlierLinesIntact)
{
    DiagnosticsEventStore store(folder.path());
    const QString huge(10 * 1024 * 1024, QLatin1Char('e'));
    DiagnosticsFields fields {{QStringLiteral("detail"), huge}, {huge, qint64(1)}};
    for (int i = 0; i < 20'000; ++i)
        fields.insert(QStringLiteral("key_%1").arg(i), QString(250, QLatin1Char('v')));

    store.record(QStringLiteral("before"), {}, someTime);
    store.record(huge, fields, someTime);
    store.record(QStringLiteral("after"), {}, someTime);
    store.flush();
    expectBoundedAroundHugeRecord(store, DiagnosticsEventStore::maxBytes);
}

TEST_F(StoresTest, ATenMegabyteLogMessageLeavesTheAppLogUnderItsCapWithEarlierLinesIntact)
{
    struct AppLog : DiagnosticsAppLogStore {
        using DiagnosticsAppLogStore::DiagnosticsAppLogStore;
        std::optional<QByteArray> readAll() const { return readData(); }
    } store(folder.path());
    const QString huge(10 * 1024 * 1024, QLatin1Char('a'));
    // One user-perceived character of ten million code units is cut like any long text.
    const QString oneHugeCharacter = QLatin1Char('a') + QString(10 * 1024 * 1024, QChar(0x0301));
    store.append(QStringLiteral("info"), QStringLiteral("App"), QStringLiteral("before"), someTime);
    store.append(huge, huge, oneHugeCharacter, someTime);
    store.append(QStringLiteral("info"), QStringLiteral("App"), QStringLiteral("after"), someTime);
    store.flush();
    expectBoundedAroundHugeRecord(store, DiagnosticsAppLogStore::maxBytes);
}

TEST(DiagnosticsErrorStoreTest, ExtraPropertiesFilterTable)
{
    const QString key64(64, QLatin1Char('k'));
    const QString key65(65, QLatin1Char('k'));
    const AnalyticsProperties extra {{"transcript_length", 5}, {"AudioRoute", "speaker"}, {"rawValue", 1},
        {"draw_count", 2}, {"user_prompt_chars", 3}, {"duration_ms", 40}, {key64, "kept"}, {key65, "dropped"},
        {"nested", QJsonObject {{"a", 1}}}, {"list", QJsonArray {1}}, {"nothing", QJsonValue()},
        {"long", QString(1000, QLatin1Char('L'))}, {"ratio", 0.25}, {"ok", false}};
    const DiagnosticsFields kept = DiagnosticsErrorStore::sanitizedExtra(extra);
    EXPECT_EQ(kept.keys(), (QStringList {"duration_ms", key64, "long", "ok", "ratio"}));
    EXPECT_EQ(kept.value(QStringLiteral("long")), DiagnosticsJSONValue(QString(256, QLatin1Char('L'))));
    EXPECT_EQ(kept.value(QStringLiteral("duration_ms")), DiagnosticsJSONValue(qint64(40)));
}

TEST_F(StoresTest, AppLogLinesCarryLevelCategoryAndTheRedactedMessage)
{
    DiagnosticsAppLogStore store(folder.path());
    store.append(QStringLiteral("info"), QStringLiteral("Settings"), QStringLiteral("Saved /home/ann/a.ini"),
        someTime);
    store.flush();
    const QJsonObject line = parse(linesOf(store.readData()).at(0));
    EXPECT_EQ(line.value(u"level").toString(), QStringLiteral("info"));
    EXPECT_EQ(line.value(u"category").toString(), QStringLiteral("Settings"));
    EXPECT_EQ(line.value(u"message").toString(), QStringLiteral("Saved \u2026/a.ini"));
    EXPECT_EQ(line.value(u"trace_id").toString(), DiagnosticsTrace::launchTraceID());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(DiagnosticsTrace::launchTraceID())
                    .hasMatch());
}

TEST(DiagnosticsAppLogStoreTest, SanitizedMessageTable)
{
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {"Authorization: Bearer aaa.bbb.ccc", "Authorization: Bearer [REDACTED]"},
        {"bearer abc123==", "bearer [REDACTED]=="},
        {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", "token [REDACTED_JWT]"},
        {"bundle app.murmelo.Murmelo version 1.2.3", "bundle [REDACTED_JWT] version [REDACTED_JWT]"},
        {"file notes.txt", "file notes.txt"},
        {"key ABCD1-EFGH2-IJKL3 used", "key [REDACTED_KEY] used"},
        {"keys ABCD1-EFGH2 and abcd1-efgh2-ijkl3", "keys ABCD1-EFGH2 and abcd1-efgh2-ijkl3"},
        {"/Users/someone/Documents/notes.txt", "\u2026/Documents/notes.txt"},
        {"/private/var/folders/x/T/a.wav", "\u2026/folders/x/T/a.wav"},
        {"/Volumes/Data/Audio/a.wav", "\u2026/Audio/a.wav"},
        {"/Applications/Tool", "/Applications/Tool"},
        {"/home/alice/Music/a.wav", "\u2026/Music/a.wav"},
        {"socket /run/user/1000/murmelo/instance", "socket \u2026/murmelo/instance"},
        {"disk /media/alice/USB/a.wav and /run/media/bob/Stick/b.wav",
            "disk \u2026/USB/a.wav and \u2026/Stick/b.wav"},
        {"home is /home/alice", "home is \u2026"},
        {"user alice@example.org signed in", "user [REDACTED_EMAIL] signed in"},
        {"refresh_token=abc123&x=1 password: hunter2", "refresh_token=[REDACTED]&x=1 password: [REDACTED]"},
        {"completion_tokens=120", "completion_tokens=120"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiagnosticsAppLogStore::sanitizedMessage(c.input), c.expected) << qPrintable(c.input);

    EXPECT_EQ(DiagnosticsAppLogStore::sanitizedMessage(QString(1024, QLatin1Char('m'))).size(), 1024);
    EXPECT_EQ(DiagnosticsAppLogStore::sanitizedMessage(QString(1025, QLatin1Char('m'))),
        QString(1024, QLatin1Char('m')));
}

TEST(DiagnosticsSharedStoresTest, WriteIntoTheApplicationsDiagnosticsFolder)
{
    const QString folder = AppPaths::murmeloRoot() + QStringLiteral("/Diagnostics/");
    EXPECT_EQ(DiagnosticsAppLogStore::shared().fileURL(), folder + QStringLiteral("app_log.jsonl"));
    EXPECT_EQ(DiagnosticsErrorStore::shared().fileURL(), folder + QStringLiteral("errors.jsonl"));
    EXPECT_EQ(DiagnosticsEventStore::shared().fileURL(), folder + QStringLiteral("events.jsonl"));
    DiagnosticsEventStore::shared().record(QStringLiteral("shared_store_test"), {});
    DiagnosticsEventStore::shared().flush();
    EXPECT_TRUE(
        DiagnosticsEventStore::shared().readAll().value_or(QByteArray()).contains("shared_store_test"));
}

TEST(DiagnosticsJSONValueTest, ConversionFromAnalyticsValues)
{
    EXPECT_EQ(diagnosticsValue(QJsonValue(QString(300, QLatin1Char('s')))),
        DiagnosticsJSONValue(QString(256, QLatin1Char('s'))));
    QString flags;
    for (int i = 0; i < 256; ++i)
        flags += QStringLiteral("\U0001F1EB\U0001F1F7");
    EXPECT_EQ(diagnosticsValue(QJsonValue(flags)), DiagnosticsJSONValue(flags))
        << "256 flags are 256 characters";
    EXPECT_EQ(diagnosticsValue(QJsonValue(0)), DiagnosticsJSONValue(qint64(0)));
    EXPECT_EQ(diagnosticsValue(QJsonValue(qint64(1) << 60)), DiagnosticsJSONValue(qint64(1) << 60));
    EXPECT_EQ(diagnosticsValue(QJsonValue(false)), DiagnosticsJSONValue(false));
    EXPECT_EQ(diagnosticsValue(QJsonValue(QString())), DiagnosticsJSONValue(QString()));
    EXPECT_EQ(diagnosticsValue(QJsonValue(2.5)), DiagnosticsJSONValue(2.5));
    EXPECT_FALSE(diagnosticsValue(QJsonValue(QJsonObject())).has_value());
    EXPECT_FALSE(diagnosticsValue(QJsonValue(QJsonArray())).has_value());
    EXPECT_FALSE(diagnosticsValue(QJsonValue()).has_value());
}

TEST(DiagnosticsJSONValueTest, DecodingTable)
{
    const struct {
        const char *json;
        std::optional<DiagnosticsJSONValue> expected;
        const char *error;
    } cases[] = {
        {R"({"string":{"_0":"abc"}})", DiagnosticsJSONValue(QStringLiteral("abc")), nullptr},
        {R"({"string":{"_0":"abc"},"other":1})", DiagnosticsJSONValue(QStringLiteral("abc")), nullptr},
        {R"({"double":{"_0":3}})", DiagnosticsJSONValue(3.0), nullptr},
        {R"({"int":{"_0":9007199254740993}})", DiagnosticsJSONValue(qint64(9007199254740993LL)), nullptr},
        {R"({"bool":{"_0":true}})", DiagnosticsJSONValue(true), nullptr},
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"string":{"_0":"a"},"int":{"_0":1}})", std::nullopt,
            "Invalid number of keys found, expected one."},
        {R"({"int":{"_0":1.5}})", std::nullopt, nullptr},
        {R"({"int":{}})", std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        const auto value = diagnosticsValueFromJson(QJsonDocument::fromJson(c.json).object());
        if (c.expected) {
            ASSERT_TRUE(value.has_value()) << c.json << ": " << qPrintable(value.error());
            EXPECT_EQ(*value, *c.expected) << c.json;
        } else {
            ASSERT_FALSE(value.has_value()) << c.json;
            if (c.error) {
                EXPECT_EQ(value.error(), QLatin1String(c.error)) << c.json;
            }
        }
    }
}

} // namespace
} // namespace murmelo
