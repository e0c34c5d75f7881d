#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Diagnostics/DiagnosticsErrorStore.h"
#include "Diagnostics/DiagnosticsEventStore.h"
#include "TestSupport/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace murmelo {
namespace {

const QDateTime someTime = QDateTime::fromString(QStringLiteral("2026-03-01T09:15:30Z"), Qt::ISODate);

// Random values holding user paths, keys, e-mail addresses and dictated text in the
// shapes they take in real reports; every private part is a fresh random string that
// is remembered, so that a test can look for it in what was written.
class PrivateShapes {
public:
    explicit PrivateShapes(unsigned seed)
        : m_random(seed)
    {
    }

    const QStringList &secrets() const { return m_secrets; }

    // A value of the kinds the error and event stores take, nested up to `depth`.
    QJsonValue value(int depth)
    {
        const int kind = pick(depth > 0 ? 6 : 3);
        if (kind == 0)
            return number();
        if (kind <= 2)
            return text();
        if (kind <= 4) {
            QJsonObject object;
            for (int i = 0, n = 1 + pick(3); i < n; ++i) {
                if (pick(3) == 0)
                    object.insert(transcriptKey(), dictatedText());
                else
                    object.insert(plainKey(), value(depth - 1));
            }
            return object;
        }
        QJsonArray array;
        for (int i = 0, n = 1 + pick(3); i < n; ++i)
            array.append(value(depth - 1));
        return array;
    }

    // Free text as callers write it: a sentence around a private detail, a JSON
    // document, a JSON document quoted inside another one, or a text and a document.
    QString text()
    {
        // Documents hold documents only two levels deep, so that texts stay short.
        if (m_documentDepth >= 2)
            return pick(2) ? shape() : QStringLiteral("could not finish ") + shape();
        switch (pick(5)) {
        case 0:
            return QStringLiteral("could not finish ") + shape() + QStringLiteral(": denied");
        case 1:
            return shape();
        case 2:
            return compact(documentValue());
        case 3:
            return compact(QJsonObject {{plainKey(), compact(documentValue())}});
        default:
            return QStringLiteral("server said ") + compact(documentValue()) + QStringLiteral(" (retry)");
        }
    }

    QString transcriptKey()
    {
        static const char *const keys[]
            = {"dictation", "final_text", "text", "partial_text", "finalText", "Text", "raw_text"};
        return QLatin1String(keys[pick(int(std::size(keys)))]);
    }

    QString dictatedText()
    {
        return QStringLiteral("please call ") + remember(word()) + QStringLiteral(" now");
    }

    QString plainKey()
    {
        static const char *const keys[] = {"reason", "stage", "detail", "source", "path", "count"};
        return QLatin1String(keys[pick(int(std::size(keys)))]);
    }

    // A key that is itself private: a path, a token or an address.
    QString privateKey() { return shape(); }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

private:
    QJsonValue documentValue()
    {
        ++m_documentDepth;
        const QJsonValue nested = value(3);
        --m_documentDepth;
        if (nested.isObject() || nested.isArray())
            return nested;
        return QJsonObject {{transcriptKey(), dictatedText()}, {plainKey(), nested}};
    }

    static QString compact(const QJsonValue &value)
    {
        if (value.isArray())
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        if (value.isObject())
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        return value.toString();
    }

    QJsonValue number() { return QJsonValue(pick(1000)); }

    QString characters(int count, const char *alphabet)
    {
        const int size = int(qstrlen(alphabet));
        QString out;
        for (int i = 0; i < count; ++i)
            out += QLatin1Char(alphabet[pick(size)]);
        return out;
    }

    QString alnum(int count)
    {
        return characters(count, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    }
    QString word() { return QStringLiteral("zq") + characters(8, "abcdefghijklmnopqrstuvwxyz"); }

    QString remember(const QString &secret)
    {
        m_secrets.append(secret);
        return secret;
    }

    QString shape()
    {
        switch (pick(24)) {
        case 0:
            return QStringLiteral("/home/") + remember(word()) + QStringLiteral("/Documents/notes.txt");
        case 1:
            return QStringLiteral(R"(\/home\/)") + remember(word()) + QStringLiteral(R"(\/Music\/a.wav)");
        case 2:
            return QStringLiteral("file:///home/") + remember(word()) + QStringLiteral("%20")
                + remember(word()) + QStringLiteral("/My%20Notes.txt");
        case 3:
            return QStringLiteral("open?path=%2Fhome%2F") + remember(word()) + QStringLiteral("%2Fa.txt");
        case 4:
            return QStringLiteral("/media/") + remember(word()) + QStringLiteral("/USB/a.wav");
        case 5:
            return QStringLiteral("/run/user/") + remember(word()) + QStringLiteral("/murmelo/instance");
        case 6:
            return QStringLiteral("sk-") + remember(alnum(40));
        case 7:
            return QStringLiteral("sk-proj-") + remember(alnum(48));
        case 8:
            return QStringLiteral("ghp_") + remember(alnum(36));
        case 9:
            return QStringLiteral("github_pat_") + remember(alnum(22)) + QLatin1Char('_')
                + remember(alnum(59));
        case 10:
            return QStringLiteral("xoxb-") + remember(characters(11, "0123456789")) + QLatin1Char('-')
                + remember(alnum(24));
        case 11:
            return QStringLiteral("AKIA") + remember(characters(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
        case 12:
            return QStringLiteral("AIza") + remember(characters(35, "ABCDEFGHIJabcdefghij0123456789_-"));
        case 13:
            return QStringLiteral("glpat-") + remember(alnum(20));
        case 14:
            return QStringLiteral("eyJ") + remember(alnum(24)) + QStringLiteral(".eyJ") + remember(alnum(30))
                + QLatin1Char('.') + remember(alnum(43));
        case 15:
            return QStringLiteral("eyJ") + remember(alnum(36));
        case 16:
            return QStringLiteral("Authorization: Bearer ") + remember(alnum(32));
        case 17:
            return QStringLiteral("hf_") + remember(alnum(34));
        case 18:
            return QStringLiteral("xoxp-") + remember(alnum(30));
        case 19:
            return remember(QStringLiteral("j\u00fcrgen.") + word()) + QStringLiteral("@example.de");
        case 20:
            return remember(QStringLiteral("\u7528\u6237") + word())
                + QStringLiteral("@\u4f8b\u5b50.\u4e2d\u56fd");
        case 21:
            return QStringLiteral("anna@") + remember(QStringLiteral("b\u00fccher") + word())
                + QStringLiteral(".example");
        case 22:
            return QStringLiteral("\u00c5sa@") + remember(word()) + QStringLiteral(".se");
        default:
            return QStringLiteral("ghs_") + remember(alnum(36));
        }
    }

    std::mt19937 m_random;
    QStringList m_secrets;
    int m_documentDepth = 0;
};

TrackedError randomError(PrivateShapes &shapes)
{
    TrackedError error = TrackedError::ui({.code = shapes.text(),
        .message = shapes.text(),
        .operation = shapes.text(),
        .surface = shapes.text(),
        .messageID = shapes.text(),
        .underlyingErrorDescription = shapes.text()});
    error.domain = shapes.text();
    for (int i = 0, n = 1 + shapes.pick(4); i < n; ++i) {
        switch (shapes.pick(3)) {
        case 0:
            error.extraProperties.insert(shapes.transcriptKey(), shapes.dictatedText());
            break;
        case 1:
            error.extraProperties.insert(shapes.privateKey(), shapes.value(1));
            break;
        default:
            error.extraProperties.insert(shapes.plainKey(), shapes.value(2));
        }
    }
    return error;
}

DiagnosticsFields randomFields(PrivateShapes &shapes)
{
    DiagnosticsFields fields;
    for (int i = 0, n = 1 + shapes.pick(4); i < n; ++i) {
        switch (shapes.pick(4)) {
        case 0:
            fields.insert(shapes.transcriptKey(), shapes.dictatedText());
            break;
        case 1:
            fields.insert(shapes.privateKey(), shapes.text());
            break;
        case 2:
            fields.insert(shapes.plainKey(), qint64(shapes.pick(100)));
            break;
        default:
            fields.insert(shapes.plainKey(), shapes.text());
        }
    }
    return fields;
}

QList<QByteArray> linesOf(const std::optional<QByteArray> &data)
{
    QList<QByteArray> lines = data.value_or(QByteArray()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(DiagnosticsLogPrivacyTest, PropertyNoPrivateDetailOfRandomNestedValuesReachesAnyLog)
{
    QTemporaryDir folder(testing::TestEnvironment::root() + QStringLiteral("/privacy-XXXXXX"));
    DiagnosticsErrorStore errors(folder.path());
    DiagnosticsEventStore events(folder.path());
    DiagnosticsAppLogStore appLog(folder.path());
    PrivateShapes shapes(20261217);

    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        errors.record(randomError(shapes), someTime);
        events.record(shapes.text(), randomFields(shapes), someTime);
        appLog.append(QStringLiteral("info"), shapes.text(), shapes.text(), someTime);
        if (round % 50 == 49) {
            errors.flush();
            events.flush();
            appLog.flush();
        }
    }

    const struct {
        const char *file;
        std::optional<QByteArray> data;
    } logs[] = {{"errors.jsonl", errors.readAll()}, {"events.jsonl", events.readAll()},
        {"app_log.jsonl", appLog.readData()}};
    for (const auto &log : logs) {
        const QList<QByteArray> lines = linesOf(log.data);
        ASSERT_EQ(lines.size(), rounds) << log.file << ": every record is written";
        for (const QByteArray &line : lines) {
            QJsonParseError error {};
            QJsonDocument::fromJson(line, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << log.file << ": " << line.constData();
        }
        for (const QString &secret : shapes.secrets()) {
            const qsizetype at = log.data->indexOf(secret.toUtf8());
            ASSERT_LT(at, 0) << log.file << " keeps " << qPrintable(secret) << " in: "
                             << log.data->mid(log.data->lastIndexOf('\n', at) + 1, 600).constData();
        }
    }
    EXPECT_GT(shapes.secrets().size(), 3 * rounds) << "the generator must embed many private details";
}

} // namespace
} // namespace murmelo
