#include "Diagnostics/DiagnosticsScrubber.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace murmelo {
namespace {

using S = DiagnosticsScrubber;

struct RuleCase {
    const char *name;
    std::function<QString(const QString &)> rule;
    QString input;
    QString expected;
};

QString jsonLines(const QString &text)
{
    return QString::fromUtf8(S::scrubJSONLines(text.toUtf8()));
}

TEST(DiagnosticsScrubberTest, RuleTable)
{
    const RuleCase cases[] = {
        {"macOS home", S::redactUserPaths, "/Users/someone/Library/Logs", "/Users/REDACTED/Library/Logs"},
        {"macOS home in JSON", S::redactUserPaths, R"("\/Users\/someone\/x")", R"("\/Users\/REDACTED\/x")"},
        {"Windows home", S::redactUserPaths, R"(C:\Users\someone\AppData)", R"(C:\Users\REDACTED\AppData)"},
        {"Windows home in JSON", S::redactUserPaths, R"(C:\\Users\\someone\\AppData)",
            R"(C:\\Users\\REDACTED\\AppData)"},
        {"Windows home with slashes", S::redactUserPaths, "D:/Users/someone/x", "D:/Users/REDACTED/x"},
        {"Windows extended-length", S::redactUserPaths, R"(\\?\C:\Users\someone\x)",
            R"(\\?\C:\Users\REDACTED\x)"},
        {"Linux home", S::redactUserPaths, "/home/alice/.config/x", "/home/REDACTED/.config/x"},
        {"Linux home in JSON", S::redactUserPaths, R"("\/home\/alice\/x")", R"("\/home\/REDACTED\/x")"},
        {"Linux runtime folder", S::redactUserPaths, "/run/user/1000/bus", "/run/user/REDACTED/bus"},
        {"Linux runtime folder in JSON", S::redactUserPaths, R"(\/run\/user\/1000\/bus)",
            R"(\/run\/user\/REDACTED\/bus)"},
        {"Linux media", S::redactUserPaths, "/media/alice/USB", "/media/REDACTED/USB"},
        {"Linux media under run", S::redactUserPaths, "/run/media/alice/USB", "/run/media/REDACTED/USB"},
        {"Linux home alone", S::redactUserPaths, "home=/home/alice", "home=/home/REDACTED"},
        {"Linux home percent-encoded", S::redactUserPaths, "open?p=%2Fhome%2Falice%2Fa.txt",
            "open?p=%2Fhome%2FREDACTED%2Fa.txt"},
        {"Linux home in a file address keeps no part of the name", S::redactUserPaths,
            "file:///home/alice%20b/x", "file:///home/REDACTED/x"},
        {"Linux home escaped twice", S::redactUserPaths, R"(\\\/home\\\/alice\\\/x)",
            R"(\\\/home\\\/REDACTED\\\/x)"},
        {"Linux home in a PATH list", S::redactUserPaths, "/home/alice/bin:/usr/bin",
            "/home/REDACTED/bin:/usr/bin"},
        {"dictation", S::redactContentJSONFields, R"({"dictation":"hello there","n":1})",
            R"({"dictation":"[redacted]","n":1})"},
        {"a value ends at its quote after an escaped backslash", S::redactContentJSONFields,
            R"({"final_text":"a\\","b":"c"})", R"({"final_text":"[redacted]\\","b":"c"})"},
        {"a document quoted inside a string", S::redactContentJSONFields,
            R"({"m":"{\"text\":\"say \\\"hi\\\"\",\"n\":1}"})",
            R"({"m":"{\"text\":\"[redacted]\",\"n\":1}"})"},
        {"a document quoted twice", S::redactContentJSONFields,
            R"({"m":"{\"d\":\"{\\\"partialText\\\":\\\"secret words\\\"}\"}"})",
            R"({"m":"{\"d\":\"{\\\"partialText\\\":\\\"[redacted]\\\"}\"}"})"},
        {"a value cut off by the end of the text", S::redactContentJSONFields, R"(x {"Text": "hello wor)",
            R"(x {"Text": "[redacted])"},
        {"words that end in text and numbers stay", S::redactContentJSONFields,
            R"({"context":"c","textual":"t","text":5,"output_text":"o"})",
            R"({"context":"c","textual":"t","text":5,"output_text":"[redacted]"})"},
        {"keys of well-known services", S::redactKnownKeyFormats,
            "k=sk-abcdefghijklmnop1234 g=ghp_abcdefghijklmnopqrstuvwxyz0123456789 a=AKIAABCDEFGHIJKLMNOP",
            "k=[redacted_key] g=[redacted_key] a=[redacted_key]"},
        {"more keys of well-known services", S::redactKnownKeyFormats,
            "github_pat_11ABCDEFG0123456789_abc glpat-abcdefghij0123456789 xoxb-123-456-abcdef "
            "AIzaSyA-abcdefghijklmnopqrstuvwxyz01234 hf_abcdefghijklmnopqrstuvwxyzABCDEFGH",
            "[redacted_key] [redacted_key] [redacted_key] [redacted_key] [redacted_key]"},
        {"a key after an underscore", S::redactKnownKeyFormats,
            "token_ghp_abcdefghijklmnopqrstuvwxyz0123456789", "token_[redacted_key]"},
        {"a web token of one or two parts", S::redactKnownKeyFormats,
            "eyJhbGciOiJIUzI1NiJ9 eyJhbGciOiJIUzI1.eyJzdWIi", "[redacted_token] [redacted_token]"},
        {"words holding a prefix stay", S::redactKnownKeyFormats,
            "task-force-abcdefghijklmnop risk-assessment-plan-2026 ask-me AKIA short sk-short",
            "task-force-abcdefghijklmnop risk-assessment-plan-2026 ask-me AKIA short sk-short"},
        {"e-mail with letters beyond ASCII", S::redactEmailAddresses,
            "an j\u00fcrgen.m\u00fcller@b\u00fccher.example schreiben", "an [redacted_email] schreiben"},
        {"e-mail in another script", S::redactEmailAddresses,
            "\u8054\u7cfb \u7528\u6237@\u4f8b\u5b50.\u4e2d\u56fd", "\u8054\u7cfb [redacted_email]"},
        {"prompt with escaped quotes", S::redactSensitiveJSONFields, R"({"prompt":"say \"hi\"","n":1})",
            R"({"prompt":"[redacted]","n":1})"},
        {"a nested value form is not a string member", S::redactSensitiveJSONFields,
            R"({"transcript":{"string":{"_0":"x"}}})", R"({"transcript":{"string":{"_0":"x"}}})"},
        {"device name", S::redactSensitiveJSONFields, R"({"device_name" : "Jabra"})",
            R"({"device_name":"redacted"})"},
        {"device name with escaped quotes stays valid JSON", S::redactSensitiveJSONFields,
            R"({"input_device":"Ann's \"Pro\" Mic","n":1})", R"({"input_device":"redacted","n":1})"},
        {"JSON account id", S::redactAccountIdentifiers, R"({"userId":"u-1"})", R"({"userId":"[redacted]"})"},
        {"JSON account key is case-sensitive", S::redactAccountIdentifiers, R"({"USERID":"u-1"})",
            R"({"USERID":"u-1"})"},
        {"free-text account id", S::redactAccountIdentifiers, "UserID: 42 done", "UserID=[redacted] done"},
        {"session query", S::redactSessionIdentifiers, "/p?session_id=abc123&page=2",
            "/p?session_id=[redacted]&page=2"},
        {"session query in capitals", S::redactSessionIdentifiers, "/p?SESSION_ID=abc",
            "/p?SESSION_ID=[redacted]"},
        {"encoded session query", S::redactSessionIdentifiers, "&session_id%3Dabc",
            "&session_id%3D[redacted]"},
        {"JSON device uid", S::redactDeviceIdentifiers, R"({"input_uid":"BuiltIn"})",
            R"({"input_uid":"redacted"})"},
        {"uid before a space", S::redactDeviceIdentifiers, "uid=X next", "uid=[redacted] next"},
        {"uid at the end", S::redactDeviceIdentifiers, "uid=X", "uid=[redacted] "},
        {"uid before a comma", S::redactDeviceIdentifiers, "uid=X, y", "uid=X, y"},
        {"uid before a parenthesis", S::redactDeviceIdentifiers, "(uid=X)", "(uid=X)"},
        {"uid inside a JSON string ends at its quote", S::redactDeviceIdentifiers,
            R"({"m":"device_uid=AB12"})", R"({"m":"device_uid=[redacted] "})"},
        {"expected and current", S::redactDeviceIdentifiers, "expected=A current=B ",
            "expected=[redacted] current=[redacted] "},
        {"input description", S::redactDeviceIdentifiers, "input=USB Mic [usb-1]", "input=[redacted]"},
        {"output description", S::redactDeviceIdentifiers, "output=Speakers [alsa-0] ok",
            "output=[redacted] ok"},
        {"e-mail in any case", S::redactEmailAddresses, "Mail ANN.B@Example.ORG now",
            "Mail [redacted_email] now"},
        {"UUID in either case", S::redactUUIDs, "id 123e4567-E89B-12d3-a456-426614174000",
            "id [redacted_uuid]"},
        {"key-like token", S::redactKeyLikeTokens, "ABCDE-12345-FGHIJ", "[redacted_key]"},
        {"key-like token in lower case stays", S::redactKeyLikeTokens, "abcde-12345-fghij",
            "abcde-12345-fghij"},
        {"two groups stay", S::redactKeyLikeTokens, "ABCDE-12345", "ABCDE-12345"},
        {"a group of seven stays", S::redactKeyLikeTokens, "ABCDEFG-12345-FGHIJ", "ABCDEFG-12345-FGHIJ"},
        {"credentials", S::redactCredentials, R"(Bearer abc.def "api_key": "k-123" secret=xyz)",
            R"(Bearer [redacted] "api_key": "[redacted]" secret=[redacted])"},
        {"a counter is no credential", S::redactCredentials, "completion_tokens=5", "completion_tokens=5"},
        {"crash text leaves session, account and device alone", S::scrubText,
            "/home/bob/x user_id=7 uid=Z ?session_id=s a@b.io",
            "/home/REDACTED/x user_id=7 uid=Z ?session_id=s [redacted_email]"},
        {"full scrub removes service keys", jsonLines, R"({"m":"key sk-abcdefghijklmnop1234"})",
            R"({"m":"key [redacted_key]"})"},
        {"full scrub of a log line", jsonLines,
            R"({"trace_id":"123E4567-E89B-12D3-A456-426614174000","message":"saved \/home\/ann\/a for ann@x.io","user_id":"u1"})",
            R"({"trace_id":"[redacted_uuid]","message":"saved \/home\/REDACTED\/a for [redacted_email]","user_id":"[redacted]"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rule(c.input).toStdString(), c.expected.toStdString()) << c.name;
}

TEST(DiagnosticsScrubberTest, TranscriptLikeKeys)
{
    for (const char *key : {"text", "Text", "dictation", "final_text", "partial_text", "finalText",
             "inputText", "transcript_preview", "last_dictation_words"})
        EXPECT_TRUE(S::isTranscriptLikeKey(QLatin1String(key))) << key;
    for (const char *key : {"context", "textual", "text_length", "Texts", "reason", "duration_ms"})
        EXPECT_FALSE(S::isTranscriptLikeKey(QLatin1String(key))) << key;
}

TEST(DiagnosticsScrubberTest, PrivateTextIsStableAndLeavesOrdinaryTextAlone)
{
    const QString ordinary = QStringLiteral(
        "capture failed (code 7) after 1.5 s on /usr/share/murmelo; completion_tokens=12 {\"n\":1}");
    EXPECT_EQ(S::redactPrivateText(ordinary), ordinary);
    const QString sensitive = QStringLiteral(
        R"(saved \/home\/ann\/a for ann@x.io {"text":"hi"} Bearer abc sk-abcdefghijklmnop1234 ABCDE-12345-FGHIJ)");
    const QString once = S::redactPrivateText(sensitive);
    EXPECT_EQ(once,
        R"(saved \/home\/REDACTED\/a for [redacted_email] {"text":"[redacted]"} Bearer [redacted] [redacted_key] )"
        R"([redacted_key])");
    EXPECT_EQ(S::redactPrivateText(once), once);
}

TEST(DiagnosticsScrubberTest, BytesThatAreNotUtf8PassUnchanged)
{
    const QByteArray invalid("\xff\xfe /home/alice a@b.io uid=X ", 25);
    EXPECT_EQ(S::scrubJSONLines(invalid), invalid);
    EXPECT_EQ(S::scrubDeviceIdentifiers(invalid), invalid);
    EXPECT_EQ(S::scrubAccountIdentifiers(invalid), invalid);
}

// Log lines as the stores write them, with private details in every place they occur.
QByteArray randomLogLines(std::mt19937 &random)
{
    static const char *const messages[]
        = {R"(opened \/home\/alice\/Music\/a.wav)", "device uid=AB:CD:12 ready", R"(quote \"inside\" text)",
            "mail ann@example.org", "input=USB Mic [usb-0000:00:14.0-1]", "key ABCDE-12345-FGHIJ",
            R"(path C:\\Users\\bob\\x)", "?session_id=s3ss&page=1", "UserId=77", "current=Mic", "plain text"};
    static const char *const keys[]
        = {"transcript", "prompt", "device_name", "input_uid", "user_id", "note", "uid"};
    std::uniform_int_distribution<int> messagePick(0, int(std::size(messages)) - 1);
    std::uniform_int_distribution<int> keyPick(0, int(std::size(keys)) - 1);
    QByteArray out;
    for (int line = 0; line < 20; ++line) {
        out += R"({"ts":"2026-03-01T09:15:30Z","trace_id":"123E4567-E89B-12D3-A456-426614174000","message":")";
        out += messages[messagePick(random)];
        out += R"(",")";
        out += keys[keyPick(random)];
        out += R"(":")";
        out += messages[messagePick(random)];
        out += R"(","fields":{"source":{"string":{"_0":")";
        out += messages[messagePick(random)];
        out += "\"}}}}\n";
    }
    return out;
}

TEST(DiagnosticsScrubberTest, PropertyScrubbedLogLinesStayValidJsonLeakNothingAndAreStable)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const QByteArray input = randomLogLines(random);
        for (const QByteArray &line : input.split('\n')) {
            if (!line.isEmpty()) {
                ASSERT_FALSE(QJsonDocument::fromJson(line).isNull())
                    << "fixture line must be valid: " << line.constData();
            }
        }
        const QByteArray once = S::scrubJSONLines(input);
        EXPECT_EQ(once.count('\n'), input.count('\n')) << "no line may run into the next";
        for (const QByteArray &line : once.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error {};
            QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        }
        for (const char *leak : {"alice", "bob", "ann@example.org", "AB:CD:12", "ABCDE-12345-FGHIJ", "s3ss",
                 "=77", "USB Mic", "123E4567"})
            EXPECT_FALSE(once.contains(leak)) << leak;
        EXPECT_EQ(S::scrubJSONLines(once), once) << "scrubbing twice must equal scrubbing once";
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace murmelo
