#include "Services/Meetings/MeetingArtifactManifest.h"
#include "Services/Meetings/MeetingDiagnosticsTimings.h"
#include "Services/Meetings/MeetingJson.h"
#include "Services/Meetings/MeetingSpeakerHint.h"
#include "Services/Meetings/MeetingTranscriptWord.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murmelo {
namespace {

QJsonObject parse(const char *text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

QDateTime at(const char *text)
{
    return *meetingjson::decodeDate(QJsonValue(QString::fromLatin1(text)));
}

TEST(MeetingRecordsTest, EnumerationsReadOnlyTheirExactRawValues)
{
    EXPECT_EQ(enumFromString<MeetingStatus>(u"completedMaxDuration"), MeetingStatus::completedMaxDuration);
    EXPECT_EQ(enumFromString<MeetingStatus>(u"Ready"), std::nullopt);
    EXPECT_EQ(enumFromString<MeetingStatus>(u""), std::nullopt);
    EXPECT_EQ(enumFromString<MeetingSourceTrack>(u"SystemAudio"), std::nullopt);
    EXPECT_EQ(enumToString(MeetingSourceTrack::systemAudio), QStringLiteral("systemAudio"));
    EXPECT_EQ(enumToString(MeetingSummaryStatus::notStarted), QStringLiteral("notStarted"));
    EXPECT_EQ(enumToString(MeetingSpeakerHint::Source::userOverride), QStringLiteral("userOverride"));
}

TEST(MeetingRecordsTest, SourceStreamWithoutDurationLeavesTheKeyOutAndRoundTrips)
{
    const MeetingSourceStream stream {
        MeetingSourceTrack::systemAudio, QStringLiteral("audio/system.caf"), 48000, 2, 12, std::nullopt};
    const QJsonObject object = stream.toJson();
    EXPECT_FALSE(object.contains(QStringLiteral("durationMs")));
    EXPECT_EQ(MeetingSourceStream::fromJson(object), stream);
}

TEST(MeetingRecordsTest, WordDecoding)
{
    struct Case {
        const char *name;
        const char *json;
        bool decodes;
        std::optional<qint64> speaker;
    };
    const Case cases[] = {
        {"speaker absent",
            R"({"id":"microphone-0","text":"hi","startMs":1,"endMs":2,"sourceTrack":"microphone","speakerLabel":"You"})",
            true, std::nullopt},
        {"speaker null",
            R"({"id":"microphone-0","text":"hi","startMs":1,"endMs":2,"sourceTrack":"microphone","speakerLabel":"You","providerSpeakerIndex":null})",
            true, std::nullopt},
        {"unknown key",
            R"({"id":"systemAudio-3","text":"hi","startMs":-5,"endMs":-9,"sourceTrack":"systemAudio","speakerLabel":"Remote Speaker 2","providerSpeakerIndex":1,"future":true})",
            true, 1},
        {"largest integer",
            R"({"id":"a","text":"b","startMs":9223372036854775807,"endMs":-9223372036854775808,"sourceTrack":"playback","speakerLabel":""})",
            true, std::nullopt},
        {"integer out of range",
            R"({"id":"a","text":"b","startMs":9223372036854775808,"endMs":0,"sourceTrack":"playback","speakerLabel":""})",
            false, std::nullopt},
        {"fractional integer",
            R"({"id":"a","text":"b","startMs":1.5,"endMs":0,"sourceTrack":"playback","speakerLabel":""})",
            false, std::nullopt},
        {"track spelled differently",
            R"({"id":"a","text":"b","startMs":1,"endMs":2,"sourceTrack":"SystemAudio","speakerLabel":""})",
            false, std::nullopt},
        {"track abbreviated",
            R"({"id":"a","text":"b","startMs":1,"endMs":2,"sourceTrack":"system","speakerLabel":""})", false,
            std::nullopt},
        {"required key null",
            R"({"id":"a","text":null,"startMs":1,"endMs":2,"sourceTrack":"playback","speakerLabel":""})",
            false, std::nullopt},
        {"speaker of the wrong type",
            R"({"id":"a","text":"b","startMs":1,"endMs":2,"sourceTrack":"playback","speakerLabel":"","providerSpeakerIndex":"1"})",
            false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto word = MeetingTranscriptWord::fromJson(parse(c.json));
        ASSERT_EQ(bool(word), c.decodes);
        if (!word)
            continue;
        EXPECT_EQ(word->providerSpeakerIndex, c.speaker);
        const QJsonObject written = word->toJson();
        EXPECT_FALSE(written.contains(QStringLiteral("future")));
        EXPECT_EQ(written.contains(QStringLiteral("providerSpeakerIndex")), c.speaker.has_value());
        EXPECT_EQ(MeetingTranscriptWord::fromJson(written), word);
    }
}

TEST(MeetingRecordsTest, WordListDecodesWholeOrNotAtAll)
{
    const MeetingTranscriptWord good {QStringLiteral("microphone-0"), QStringLiteral("hi"), 0, 10,
        MeetingSourceTrack::microphone, std::nullopt, QStringLiteral("You")};
    QJsonArray array {good.toJson(), good.toJson()};
    auto decoded = meetingjson::decodeArray<MeetingTranscriptWord>(array, &MeetingTranscriptWord::fromJson);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 2);

    QJsonObject bad = good.toJson();
    bad.insert(QStringLiteral("sourceTrack"), QStringLiteral("system"));
    array.append(bad);
    EXPECT_FALSE(meetingjson::decodeArray<MeetingTranscriptWord>(array, &MeetingTranscriptWord::fromJson));
    EXPECT_TRUE(
        meetingjson::decodeArray<MeetingTranscriptWord>(QJsonArray {}, &MeetingTranscriptWord::fromJson)
            ->isEmpty());
}

TEST(MeetingRecordsTest, SpeakerHintConfidence)
{
    MeetingSpeakerHint hint {QStringLiteral("system-S1"), MeetingSourceTrack::systemAudio, 0,
        QStringLiteral("Remote Speaker 1"), MeetingSpeakerHint::Source::provider, std::nullopt};
    MeetingSpeakerHint withConfidence = hint;
    withConfidence.confidence = 0.75;
    EXPECT_NE(hint, withConfidence);
    EXPECT_EQ(hint, MeetingSpeakerHint(hint));
    EXPECT_EQ(MeetingSpeakerHint::fromJson(*withConfidence.toJson()), withConfidence);
    EXPECT_FALSE(hint.toJson()->contains(QStringLiteral("confidence")));

    withConfidence.confidence = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(withConfidence.toJson());
    withConfidence.confidence = std::nan("");
    EXPECT_FALSE(withConfidence.toJson());
}

constexpr const char *minimalManifest
    = R"({"schemaVersion":1,"meetingID":"0F8FAD5B-D9CB-469F-A165-70867728950E",
    "createdAt":"2025-03-14T09:26:53.589Z","status":"recording","summaryStatus":"notStarted","sourceStreams":[]})";

QJsonObject manifestWith(const QString &key, const QJsonValue &value)
{
    QJsonObject object = parse(minimalManifest);
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

TEST(MeetingRecordsTest, FirstManifestHoldsExactlyItsKeys)
{
    const QUuid id = QUuid::createUuid();
    const auto manifest = MeetingArtifactManifest::initial(id, std::nullopt, at("2025-03-14T09:26:53.589Z"));
    QJsonObject object = manifest.toJson();
    EXPECT_EQ(object.keys(),
        QStringList({"createdAt", "meetingID", "schemaVersion", "sourceStreams", "status", "summaryStatus",
            "transcriptionOptions"}));
    EXPECT_EQ(object.value("meetingID").toString(), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(object.value("createdAt").toString(), QStringLiteral("2025-03-14T09:26:53.589Z"));
    EXPECT_EQ(object.value("transcriptionOptions").toObject(),
        parse(R"({"remoteSpeakerConstraint":{"automatic":{}},"requiresRemoteSpeakerSegments":true})"));
    EXPECT_EQ(MeetingArtifactManifest::initial(id, QStringLiteral("Standup"), QDateTime::currentDateTimeUtc())
                  .toJson()
                  .value("title"),
        QStringLiteral("Standup"));
}

TEST(MeetingRecordsTest, ManifestDecoding)
{
    struct Case {
        const char *name;
        QString key;
        QJsonValue value; // undefined removes the key
        bool decodes;
        const char *message = nullptr;
    };
    const Case cases[] = {
        {"minimal", {}, QJsonValue::Undefined, true},
        {"optional null", "startedAt", QJsonValue::Null, true},
        {"unknown key", "futureField", 7, true},
        {"schema version 2", "schemaVersion", 2, true},
        {"date without fraction", "createdAt", "2025-03-14T09:26:53Z", true},
        {"date with offset", "createdAt", "2025-03-14T11:26:53.5+02:00", true},
        {"date with a space", "createdAt", "2025-03-14 09:26:53", false, "Invalid ISO 8601 date."},
        {"date without zone", "createdAt", "2025-03-14T09:26:53", false, "Invalid ISO 8601 date."},
        {"date as a number", "createdAt", 17, false},
        {"streams missing", "sourceStreams", QJsonValue::Undefined, false},
        {"streams null", "sourceStreams", QJsonValue::Null, false},
        {"status missing", "status", QJsonValue::Undefined, false},
        {"status spelled differently", "status", "Recording", false},
        {"summary status missing", "summaryStatus", QJsonValue::Undefined, false},
        {"created missing", "createdAt", QJsonValue::Undefined, false},
        {"identifier missing", "meetingID", QJsonValue::Undefined, false},
        {"identifier not a UUID", "meetingID", "meeting-1", false},
        {"identifier in braces", "meetingID", "{0F8FAD5B-D9CB-469F-A165-70867728950E}", false},
        {"schema missing", "schemaVersion", QJsonValue::Undefined, false},
        {"stream element damaged", "sourceStreams", QJsonArray {QJsonObject {{"track", "microphone"}}},
            false},
        {"options without flag", "transcriptionOptions",
            QJsonObject {{"remoteSpeakerConstraint", QJsonObject {{"automatic", QJsonObject {}}}}}, false},
        {"options without constraint", "transcriptionOptions",
            QJsonObject {{"requiresRemoteSpeakerSegments", true}}, false},
        {"constraint without key", "transcriptionOptions",
            QJsonObject {
                {"remoteSpeakerConstraint", QJsonObject {}}, {"requiresRemoteSpeakerSegments", true}},
            false, "Invalid number of keys found, expected one."},
        {"constraint with two keys", "transcriptionOptions",
            QJsonObject {{"remoteSpeakerConstraint",
                             QJsonObject {{"exact", QJsonObject {{"_0", 3}}},
                                 {"range", QJsonObject {{"min", 1}, {"max", 2}}}}},
                {"requiresRemoteSpeakerSegments", true}},
            false, "Invalid number of keys found, expected one."},
        {"constraint with an extra key", "transcriptionOptions",
            QJsonObject {{"remoteSpeakerConstraint", QJsonObject {{"automatic", QJsonObject {}}, {"x", 1}}},
                {"requiresRemoteSpeakerSegments", false}},
            true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = MeetingArtifactManifest::fromJson(manifestWith(c.key, c.value));
        ASSERT_EQ(bool(manifest), c.decodes);
        if (!manifest) {
            if (c.message) {
                EXPECT_EQ(manifest.error().message, QString::fromLatin1(c.message));
            }
            continue;
        }
        const QJsonObject written = manifest->toJson();
        EXPECT_FALSE(written.contains(QStringLiteral("futureField")));
        EXPECT_FALSE(written.contains(QStringLiteral("startedAt")));
        EXPECT_EQ(MeetingArtifactManifest::fromJson(written), manifest);
    }
}

TEST(MeetingRecordsTest, ManifestKeepsWhatItReads)
{
    auto v2 = MeetingArtifactManifest::fromJson(manifestWith("schemaVersion", 2));
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->toJson().value("schemaVersion").toInteger(), 2);
    EXPECT_FALSE(v2->transcriptionOptions.has_value());
    EXPECT_FALSE(v2->toJson().contains(QStringLiteral("transcriptionOptions")));

    auto noFraction = MeetingArtifactManifest::fromJson(manifestWith("createdAt", "2025-03-14T09:26:53Z"));
    EXPECT_EQ(noFraction->toJson().value("createdAt").toString(), QStringLiteral("2025-03-14T09:26:53.000Z"));

    const QJsonObject exact {{"remoteSpeakerConstraint", QJsonObject {{"exact", QJsonObject {{"_0", 3}}}}},
        {"requiresRemoteSpeakerSegments", false}};
    auto withExact = MeetingArtifactManifest::fromJson(manifestWith("transcriptionOptions", exact));
    ASSERT_TRUE(withExact);
    EXPECT_EQ(withExact->transcriptionOptions->remoteSpeakerConstraint, SpeechSpeakerConstraint::exact(3));
    EXPECT_EQ(withExact->toJson().value("transcriptionOptions").toObject(), exact);

    MeetingArtifactManifest full = *noFraction;
    full.startedAt = at("2025-03-14T09:26:53.589Z");
    full.durationMs = 61500;
    full.title = QStringLiteral("Weekly");
    full.wordsPath = QStringLiteral("transcript/words.json");
    full.sourceStreams = {{MeetingSourceTrack::microphone, "audio/mic.caf", 48000, 1, 3, 61500}};
    EXPECT_EQ(MeetingArtifactManifest::fromJson(full.toJson()), full);
}

TEST(MeetingRecordsTest, ManifestEqualityIsFieldByField)
{
    MeetingArtifactManifest a = *MeetingArtifactManifest::fromJson(parse(minimalManifest));
    MeetingArtifactManifest b = a;
    b.failureMessage = QStringLiteral("x");
    EXPECT_NE(a, b);
    const MeetingSourceStream mic {
        MeetingSourceTrack::microphone, "audio/mic.caf", 48000, 1, 0, std::nullopt};
    const MeetingSourceStream system {MeetingSourceTrack::systemAudio, "audio/system.caf", 48000, 2, 0, 5};
    a.sourceStreams = {mic, system};
    b = a;
    b.sourceStreams = {system, mic};
    EXPECT_NE(a, b);
}

TEST(MeetingRecordsTest, DiarizationOptionsPerTrack)
{
    using Req = SpeechSpeakerSegmentationRequirement;
    for (bool required : {false, true}) {
        const MeetingTranscriptionOptions options {SpeechSpeakerConstraint::exact(3), required};
        EXPECT_EQ(options.diarizationOptions(MeetingSourceTrack::systemAudio),
            (SpeechDiarizationOptions {
                SpeechSpeakerConstraint::exact(3), required ? Req::required : Req::bestEffort}));
        for (auto track : {MeetingSourceTrack::microphone, MeetingSourceTrack::playback})
            EXPECT_EQ(options.diarizationOptions(track), SpeechDiarizationOptions::defaultOptions());
    }
    EXPECT_EQ(MeetingTranscriptionOptions::defaultOptions(), MeetingTranscriptionOptions {});
}

TEST(MeetingRecordsTest, TimingsKeys)
{
    const MeetingDiagnosticsTimings failed {
        at("2025-03-14T09:26:53.589Z"), {}, std::nullopt, std::nullopt, QStringLiteral("transcription")};
    EXPECT_EQ(failed.toJson().keys(), QStringList({"failureStage", "generatedAt", "stages"}));
    const MeetingDiagnosticsTimings noMinutes {at("2025-03-14T09:26:53.589Z"),
        {{QStringLiteral("transcription"), 1200}}, 42, std::nullopt, std::nullopt};
    EXPECT_EQ(noMinutes.toJson().keys(), QStringList({"generatedAt", "stages", "transcriptWordCount"}));
    QJsonObject extra = noMinutes.toJson();
    extra.insert(QStringLiteral("extra"), 1);
    const auto read = MeetingDiagnosticsTimings::fromJson(extra);
    EXPECT_EQ(read, noMinutes);
    EXPECT_FALSE(read->toJson().contains(QStringLiteral("extra")));
    extra.insert(QStringLiteral("stages"), QJsonArray {QJsonObject {{"name", "x"}}});
    EXPECT_FALSE(MeetingDiagnosticsTimings::fromJson(extra));
}

} // namespace
} // namespace murmelo
