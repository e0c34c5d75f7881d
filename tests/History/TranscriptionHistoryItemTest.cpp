#include "History/TranscriptionHistoryItem.h"

#include "Support/Json.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using Failure = TranscriptionHistoryItem::DecodingFailure;

const QString minimalJson = QStringLiteral(
    R"({"id":"7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D","text":"Hello","timestamp":"2026-01-01T10:00:00Z","duration":4.5})");

QJsonObject object(const QString &json)
{
    return *json::parseObject(json.toUtf8());
}

QJsonObject withKey(const QString &key, const QJsonValue &value)
{
    QJsonObject result = object(minimalJson);
    result.insert(key, value);
    return result;
}

TranscriptionHistoryItem fullItem()
{
    return TranscriptionHistoryItem {
        .id = QUuid::fromString(QStringLiteral("7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D")),
        .text = QStringLiteral("Final text"),
        .timestamp = QDateTime::fromMSecsSinceEpoch(1'767'261'600'250, Qt::UTC),
        .duration = 4.5,
        .audioFileID = QStringLiteral("session:abc"),
        .audioDuration = 4.25,
        .pendingError = QString(),
        .origin = TranscriptionOrigin::file,
        .postProcessingMethod = QStringLiteral("cleanup"),
        .rawTranscriptText = QStringLiteral("raw"),
        .cleanedText = QStringLiteral("clean"),
        .llmProcessedText = QStringLiteral("rewrite"),
        .speakerLabeledTranscriptText = QStringLiteral("A: hi"),
        .meetingNotesMarkdown = QStringLiteral("# notes"),
        .llmModelID = QStringLiteral("m"),
        .llmPrompt = QStringLiteral("p"),
        .llmPromptPreset = QStringLiteral("cleanup"),
        .targetAppBundleID = QStringLiteral("org.example.app"),
        .targetAppName = QStringLiteral("App"),
        .targetAppStableKey = QStringLiteral("bundle:org.example.app"),
        .targetAppProcessID = -12,
        .targetAppDetectionSource = ActiveAppDetectionSource::workspacePlusAX,
        .targetAppDetectionStatus = ActiveAppDetectionStatus::degradedFocusMismatch,
        .targetDecisionID = QUuid::createUuid(),
        .matchedRuleID = QUuid::createUuid(),
        .matchedRuleMatchType = QStringLiteral("window_title_contains"),
        .matchedTemplateID = QUuid::createUuid(),
        .matchedTemplateFamily = QStringLiteral("user_template"),
        .asrProcessingDurationMs = 120,
        .llmProcessingDurationMs = 9'000'000'000,
    };
}

TEST(HistoryItemJsonTest, MinimalObjectReadsAsRecordingAndWritesBackItsFourKeysAndOrigin)
{
    const auto item = TranscriptionHistoryItem::fromJson(object(minimalJson));
    ASSERT_TRUE(item) << item.error().message.toStdString();
    EXPECT_EQ(item->origin, TranscriptionOrigin::recording);
    EXPECT_EQ(item->audioDuration, std::nullopt);
    EXPECT_EQ(item->targetAppProcessID, std::nullopt);
    const QJsonObject written = item->toJson();
    EXPECT_EQ(written.keys(),
        (QStringList {QStringLiteral("duration"), QStringLiteral("id"), QStringLiteral("origin"),
            QStringLiteral("text"), QStringLiteral("timestamp")}));
    EXPECT_EQ(written.value(QStringLiteral("origin")).toString(), QStringLiteral("recording"));
}

TEST(HistoryItemJsonTest, FullRecordRoundTripsWithKeysInFieldOrder)
{
    const TranscriptionHistoryItem item = fullItem();
    const QByteArray bytes = item.toJsonBytes();
    EXPECT_TRUE(
        bytes.startsWith(R"({"id":"7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D","text":"Final text","timestamp")"));
    EXPECT_LT(bytes.indexOf("\"audioFileID\""), bytes.indexOf("\"origin\""));
    EXPECT_LT(bytes.indexOf("\"asrProcessingDurationMs\""), bytes.indexOf("\"llmProcessingDurationMs\""));
    EXPECT_FALSE(bytes.contains("null"));

    const auto read = TranscriptionHistoryItem::fromJson(*json::parseObject(bytes));
    ASSERT_TRUE(read) << read.error().message.toStdString();
    EXPECT_EQ(*read, item);
    EXPECT_EQ(qHash(*read), qHash(item));
    EXPECT_EQ(read->pendingError, QString()) << "an empty optional text stays present";
}

struct ReadCase {
    const char *name;
    QString key;
    QJsonValue value;
    std::optional<Failure> failure;
};

void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << c.name;
}

class HistoryItemReadTest : public ::testing::TestWithParam<ReadCase> { };

TEST_P(HistoryItemReadTest, ReadsOrFailsTheWholeRecord)
{
    const ReadCase &c = GetParam();
    QJsonObject input = withKey(c.key, c.value);
    if (c.value.isUndefined())
        input.remove(c.key);
    const auto item = TranscriptionHistoryItem::fromJson(input);
    if (!c.failure) {
        EXPECT_TRUE(item) << item.error().message.toStdString();
        return;
    }
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().kind, *c.failure);
    EXPECT_TRUE(item.error().message.contains(c.key)) << "the error names the key";
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryItemReadTest,
    ::testing::Values(
        ReadCase {"originNull", QStringLiteral("origin"), QJsonValue(QJsonValue::Null), std::nullopt},
        ReadCase {"originFile", QStringLiteral("origin"), QStringLiteral("file"), std::nullopt},
        ReadCase {
            "originUnknown", QStringLiteral("origin"), QStringLiteral("microphone"), Failure::unknownValue},
        ReadCase {
            "audioDurationNull", QStringLiteral("audioDuration"), QJsonValue(QJsonValue::Null), std::nullopt},
        ReadCase {"missingId", QStringLiteral("id"), QJsonValue(QJsonValue::Undefined), Failure::missingKey},
        ReadCase {"nullText", QStringLiteral("text"), QJsonValue(QJsonValue::Null), Failure::missingKey},
        ReadCase {
            "durationAsString", QStringLiteral("duration"), QStringLiteral("4.5"), Failure::typeMismatch},
        ReadCase {"idNotAUuid", QStringLiteral("id"), QStringLiteral("abc"), Failure::typeMismatch},
        ReadCase {"timestampNotIso", QStringLiteral("timestamp"), QStringLiteral("yesterday"),
            Failure::typeMismatch},
        ReadCase {"processIDBeyond32Bits", QStringLiteral("targetAppProcessID"), 2147483648.0,
            Failure::typeMismatch},
        ReadCase {"processIDNegative", QStringLiteral("targetAppProcessID"), -5, std::nullopt},
        ReadCase {"processIDFraction", QStringLiteral("targetAppProcessID"), 1.5, Failure::typeMismatch},
        ReadCase {"familyUnknown", QStringLiteral("matchedTemplateFamily"), QStringLiteral("sys_poem"),
            Failure::unknownValue},
        ReadCase {"familyStoredUnknown", QStringLiteral("matchedTemplateFamily"), QStringLiteral("unknown"),
            std::nullopt},
        ReadCase {"statusUnknown", QStringLiteral("targetAppDetectionStatus"), QStringLiteral("Confirmed"),
            Failure::unknownValue},
        ReadCase {"matchTypeWrongType", QStringLiteral("matchedRuleMatchType"), 3, Failure::typeMismatch},
        ReadCase {"decisionIDNotUuid", QStringLiteral("targetDecisionID"), QStringLiteral("x"),
            Failure::typeMismatch},
        ReadCase {"unknownKeyIgnored", QStringLiteral("somethingElse"), QStringLiteral("x"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HistoryItemEqualityTest, EveryFieldTakesPart)
{
    const TranscriptionHistoryItem item = fullItem();
    TranscriptionHistoryItem other = item;
    EXPECT_EQ(item, other);
    other.llmProcessingDurationMs = 1;
    EXPECT_NE(item, other);
    other = item;
    other.id = QUuid::createUuid();
    EXPECT_NE(item, other);
    other = item;
    other.pendingError.reset();
    EXPECT_NE(item, other) << "absent is not an empty string";
    EXPECT_NE(TranscriptionHistoryItem {}.id, TranscriptionHistoryItem {}.id)
        << "each new record gets its own id";
}

TEST(HistoryItemTest, PendingAudioNeedsAudioAndBlankText)
{
    TranscriptionHistoryItem item {.text = QStringLiteral(" \n\t")};
    EXPECT_FALSE(item.isPendingAudio());
    item.audioFileID = QStringLiteral("session:a");
    EXPECT_TRUE(item.isPendingAudio());
    item.text = QStringLiteral("done");
    EXPECT_FALSE(item.isPendingAudio());
}

TEST(HistoryItemVariantsTest, OffersVariantsInCaseOrderWithTheirLabels)
{
    TranscriptionHistoryItem item {.text = QStringLiteral("Final")};
    EXPECT_EQ(item.availableTextVariants(), QList<TranscriptTextVariant> {TranscriptTextVariant::processed});
    EXPECT_EQ(item.displayLabel(TranscriptTextVariant::processed), QStringLiteral("Original"));

    item.llmProcessedText = QString();
    EXPECT_EQ(item.availableTextVariants().size(), 1) << "an empty rewrite does not count";

    item.llmProcessedText = QStringLiteral("   ");
    EXPECT_EQ(item.displayLabel(TranscriptTextVariant::processed), QStringLiteral("AI"));
    item.meetingNotesMarkdown = QStringLiteral("# Notes");
    item.speakerLabeledTranscriptText = QStringLiteral("A: hi");
    EXPECT_EQ(item.availableTextVariants(),
        (QList<TranscriptTextVariant> {TranscriptTextVariant::processed, TranscriptTextVariant::meetingNotes,
            TranscriptTextVariant::transcript, TranscriptTextVariant::speakerTranscript}));
    EXPECT_EQ(item.displayLabel(TranscriptTextVariant::speakerTranscript), QStringLiteral("Speakers"));
}

TEST(HistoryItemVariantsTest, TranscriptTextFallsBackThroughCleanedRawAndFinal)
{
    TranscriptionHistoryItem item {.text = QStringLiteral("  final  ")};
    item.cleanedText = QStringLiteral("   ");
    item.rawTranscriptText = QStringLiteral("word ");
    EXPECT_EQ(item.textFor(TranscriptTextVariant::transcript), QStringLiteral("word"));
    item.rawTranscriptText = QStringLiteral(" ");
    EXPECT_EQ(item.textFor(TranscriptTextVariant::transcript), QStringLiteral("final"));
    EXPECT_EQ(item.textFor(TranscriptTextVariant::processed), QStringLiteral("  final  "));

    item.meetingNotesMarkdown = QStringLiteral("  \n ");
    EXPECT_FALSE(item.availableTextVariants().contains(TranscriptTextVariant::meetingNotes));
    EXPECT_EQ(item.textFor(TranscriptTextVariant::meetingNotes), QString());
    item.meetingNotesMarkdown.reset();
    EXPECT_EQ(item.textFor(TranscriptTextVariant::meetingNotes), QStringLiteral("  final  "));
}

TEST(HistoryItemVariantsTest, MeetingNotesNeedATranscriptWithSpeakersAndNoPendingAudio)
{
    TranscriptionHistoryItem item {.text = QStringLiteral("words")};
    EXPECT_FALSE(item.supportsMeetingNotes());
    item.speakerLabeledTranscriptText = QStringLiteral("A: words");
    EXPECT_TRUE(item.supportsMeetingNotes());

    TranscriptionHistoryItem pending {.text = QString(), .audioFileID = QStringLiteral("session:p")};
    pending.meetingNotesMarkdown = QStringLiteral("# Notes");
    EXPECT_FALSE(pending.supportsMeetingNotes());
}

struct DurationCase {
    std::optional<double> audioDuration;
    double duration;
    std::optional<QString> expected;
};

TEST(HistoryItemDisplayTest, DurationUsesSavedAudioFirstAndWholeSeconds)
{
    const DurationCase cases[] = {
        {0.0, 12, std::nullopt},
        {std::nullopt, 59.9, QStringLiteral("0:59")},
        {std::nullopt, 60, QStringLiteral("1:00")},
        {std::nullopt, 3725, QStringLiteral("62:05")},
        {std::nullopt, -1, std::nullopt},
        {std::nullopt, std::nan(""), std::nullopt},
        {7.2, 100, QStringLiteral("0:07")},
    };
    for (const auto &c : cases) {
        TranscriptionHistoryItem item {.duration = c.duration, .audioDuration = c.audioDuration};
        EXPECT_EQ(item.formattedDuration(), c.expected) << c.duration;
    }
}

struct RelativeCase {
    const char *name;
    QDateTime timestamp;
    QDateTime now;
    QString expected;
};

TEST(HistoryItemDisplayTest, RelativeTimeInTheUsersZone)
{
    const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    const auto at = [&zone](int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), zone);
    };
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const RelativeCase cases[] = {
        {"59 seconds", at(10, 12, 0), at(10, 12, 0, 59), QStringLiteral("just now")},
        {"60 seconds", at(10, 12, 0), at(10, 12, 1), QStringLiteral("1m ago")},
        {"3599 seconds", at(10, 12, 0), at(10, 12, 59, 59), QStringLiteral("59m ago")},
        {"future", at(10, 12, 10), at(10, 12, 0), QStringLiteral("just now")},
        {"across midnight", at(10, 23, 50), at(11, 0, 10), QStringLiteral("20m ago")},
        {"earlier today", at(10, 8, 0), at(10, 12, 30), QStringLiteral("4h ago")},
        {"yesterday", at(10, 22, 30), at(11, 0, 45), QStringLiteral("yesterday")},
        {"three days", at(7, 12, 0), at(10, 12, 0), QStringLiteral("saturday")},
        {"seven days", at(3, 12, 0), at(10, 12, 0), QStringLiteral("mar 3")},
    };
    for (const auto &c : cases) {
        const TranscriptionHistoryItem item {.timestamp = c.timestamp};
        EXPECT_EQ(item.relativeTime(c.now, zone), c.expected) << c.name;
    }
    const TranscriptionHistoryItem item {.timestamp = at(10, 23, 30)};
    EXPECT_EQ(item.formattedDate(zone), QStringLiteral("Mar 10, 2026"));
    EXPECT_TRUE(item.isToday(at(10, 23, 59), zone));
    EXPECT_FALSE(item.isToday(at(11, 0, 1), zone));
    QLocale::setDefault(QLocale::system());
}

TEST(HistoryItemDisplayTest, TargetNameResolution)
{
    TranscriptionHistoryItem item;
    item.targetAppName = QStringLiteral(" UNKNOWN ");
    item.targetAppBundleID = QStringLiteral(" org.example.app ");
    item.targetAppDetectionStatus = ActiveAppDetectionStatus::confirmed;
    EXPECT_EQ(item.resolvedTargetApp(), QStringLiteral("org.example.app"));

    item.targetAppDetectionStatus = ActiveAppDetectionStatus::unresolved;
    EXPECT_EQ(item.resolvedTargetApp(), std::nullopt);
    EXPECT_EQ(item.targetDisplayName(), QStringLiteral("Unresolved Target"));

    item.targetAppName = QStringLiteral("  Writer  ");
    EXPECT_EQ(item.resolvedTargetApp(), QStringLiteral("Writer"));

    TranscriptionHistoryItem bare;
    EXPECT_EQ(bare.resolvedTargetApp(), std::nullopt);
    EXPECT_EQ(bare.targetDisplayName(), std::nullopt);
}

TEST(HistoryItemDisplayTest, SnapshotCountsLineFeedsAndLongTexts)
{
    const auto snapshotOf = [](const QString &text) {
        return TranscriptionHistoryItem {.text = text}.menuBarDisplaySnapshot(
            TranscriptTextVariant::processed);
    };
    QString twenty = QStringLiteral("x");
    for (int i = 0; i < 20; ++i)
        twenty += QStringLiteral("\nx");
    twenty += QString(1500 - twenty.size(), QLatin1Char('y'));
    ASSERT_EQ(twenty.size(), 1500);
    auto snapshot = snapshotOf(twenty);
    EXPECT_EQ(snapshot.newlineCount, 20);
    EXPECT_FALSE(snapshot.isExpandable());
    EXPECT_EQ(snapshot.hiddenLineCount(), 0);

    snapshot = snapshotOf(twenty + QStringLiteral("\nz"));
    EXPECT_TRUE(snapshot.isExpandable());
    EXPECT_EQ(snapshot.hiddenLineCount(), 1);

    snapshot = snapshotOf(QStringLiteral("a\nb\nc\n") + QString(1495, QLatin1Char('d')));
    EXPECT_EQ(snapshot.newlineCount, 3);
    EXPECT_TRUE(snapshot.isExpandable());
    EXPECT_EQ(snapshot.hiddenLineCount(), 0);

    EXPECT_EQ(snapshotOf(QStringLiteral("a\r\nb\rc")).newlineCount, 0);
    // Combined characters count once.
    EXPECT_FALSE(snapshotOf(QString(1501, QChar(0x0301)).prepend(QLatin1Char('e'))).isExpandable());
}

} // namespace
