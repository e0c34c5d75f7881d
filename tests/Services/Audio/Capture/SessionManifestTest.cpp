#include "Services/Audio/Capture/SessionManifest.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace murmelo;

namespace {

QJsonObject validSegment()
{
    return QJsonObject {
        {QStringLiteral("index"), 1},
        {QStringLiteral("file"), QStringLiteral("segments/seg-0001.caf")},
        {QStringLiteral("temp_file"), QStringLiteral("segments/seg-0001.caf.tmp")},
        {QStringLiteral("started_at"), QStringLiteral("2024-03-05T10:11:12.345Z")},
        {QStringLiteral("source_format"),
            QJsonObject {{QStringLiteral("sample_rate_hz"), 48000}, {QStringLiteral("channels"), 1},
                {QStringLiteral("pcm"), QStringLiteral("f32")}}},
        {QStringLiteral("frames"), 0},
        {QStringLiteral("duration_s"), 0},
        {QStringLiteral("status"), QStringLiteral("writing")},
        {QStringLiteral("device"),
            QJsonObject {{QStringLiteral("uid"), QStringLiteral("mic")},
                {QStringLiteral("name"), QStringLiteral("Mic")}, {QStringLiteral("is_bluetooth"), false}}},
    };
}

QJsonObject validDocument()
{
    return QJsonObject {
        {QStringLiteral("schema_version"), 1},
        {QStringLiteral("session_id"), QStringLiteral("ABC")},
        {QStringLiteral("created_at"), QStringLiteral("2024-03-05T10:11:12Z")},
        {QStringLiteral("mode"), QStringLiteral("dictation")},
        {QStringLiteral("asr_target_format"),
            QJsonObject {{QStringLiteral("sample_rate_hz"), 16000}, {QStringLiteral("channels"), 1},
                {QStringLiteral("pcm"), QStringLiteral("f32")}}},
        {QStringLiteral("segments"), QJsonArray {validSegment()}},
        {QStringLiteral("events"),
            QJsonArray {QJsonObject {{QStringLiteral("t"), QStringLiteral("2024-03-05T10:11:12.345Z")},
                {QStringLiteral("type"), QStringLiteral("session_start")}}}},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("last_updated_at"), QStringLiteral("2024-03-05T10:11:13.000+01:00")},
    };
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

using Edit = std::function<void(QJsonObject &)>;

void editSegment(QJsonObject &document, const Edit &edit)
{
    QJsonArray segments = document.value(QStringLiteral("segments")).toArray();
    QJsonObject segment = segments.at(0).toObject();
    edit(segment);
    segments[0] = segment;
    document[QStringLiteral("segments")] = segments;
}

void editEvent(QJsonObject &document, const Edit &edit)
{
    QJsonArray events = document.value(QStringLiteral("events")).toArray();
    QJsonObject event = events.at(0).toObject();
    edit(event);
    events[0] = event;
    document[QStringLiteral("events")] = events;
}

struct DamageCase {
    const char *name;
    Edit edit;
    bool decodes;
};

class ManifestDamageTest : public ::testing::TestWithParam<DamageCase> { };

TEST_P(ManifestDamageTest, DecodesOrRefusesAsAWhole)
{
    QJsonObject document = validDocument();
    GetParam().edit(document);
    const auto decoded = SessionManifest::decode(bytes(document));
    EXPECT_EQ(decoded.has_value(), GetParam().decodes) << GetParam().name;
    if (!decoded) {
        EXPECT_FALSE(decoded.error().localizedDescription.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestDamageTest,
    ::testing::Values(DamageCase {"valid", [](QJsonObject &) {}, true},
        DamageCase {"unknown keys everywhere",
            [](QJsonObject &d) {
                d[QStringLiteral("future")] = 1;
                editSegment(d, [](QJsonObject &s) { s[QStringLiteral("extra")] = QStringLiteral("x"); });
            },
            true},
        DamageCase {
            "older schema version", [](QJsonObject &d) { d[QStringLiteral("schema_version")] = 0; }, true},
        DamageCase {"optional keys as null",
            [](QJsonObject &d) {
                editSegment(d, [](QJsonObject &s) {
                    s[QStringLiteral("ended_at")] = QJsonValue::Null;
                    s[QStringLiteral("silent_frames")] = QJsonValue::Null;
                    s[QStringLiteral("temp_file")] = QJsonValue::Null;
                });
            },
            true},
        DamageCase {"missing frames",
            [](QJsonObject &d) {
                editSegment(d, [](QJsonObject &s) { s.remove(QStringLiteral("frames")); });
            },
            false},
        DamageCase {
            "missing session id", [](QJsonObject &d) { d.remove(QStringLiteral("session_id")); }, false},
        DamageCase {"missing events", [](QJsonObject &d) { d.remove(QStringLiteral("events")); }, false},
        DamageCase {"frames as text",
            [](QJsonObject &d) {
                editSegment(d, [](QJsonObject &s) { s[QStringLiteral("frames")] = QStringLiteral("12"); });
            },
            false},
        DamageCase {"frames fractional",
            [](QJsonObject &d) { editSegment(d, [](QJsonObject &s) { s[QStringLiteral("frames")] = 1.5; }); },
            false},
        DamageCase {"segments not an array",
            [](QJsonObject &d) { d[QStringLiteral("segments")] = QJsonObject {}; }, false},
        DamageCase {"segment not an object",
            [](QJsonObject &d) { d[QStringLiteral("segments")] = QJsonArray {1}; }, false},
        DamageCase {
            "session id as number", [](QJsonObject &d) { d[QStringLiteral("session_id")] = 7; }, false},
        DamageCase {"status as number", [](QJsonObject &d) { d[QStringLiteral("status")] = 1; }, false},
        DamageCase {
            "required key null", [](QJsonObject &d) { d[QStringLiteral("mode")] = QJsonValue::Null; }, false},
        DamageCase {"unknown mode",
            [](QJsonObject &d) { d[QStringLiteral("mode")] = QStringLiteral("lecture"); }, false},
        DamageCase {"segment status capitalised",
            [](QJsonObject &d) {
                editSegment(
                    d, [](QJsonObject &s) { s[QStringLiteral("status")] = QStringLiteral("Closed"); });
            },
            false},
        DamageCase {"event type nap",
            [](QJsonObject &d) {
                editEvent(d, [](QJsonObject &e) { e[QStringLiteral("type")] = QStringLiteral("nap"); });
            },
            false},
        DamageCase {"event type sleep",
            [](QJsonObject &d) {
                editEvent(d, [](QJsonObject &e) { e[QStringLiteral("type")] = QStringLiteral("sleep"); });
            },
            true},
        DamageCase {"detail value not text",
            [](QJsonObject &d) {
                editEvent(d, [](QJsonObject &e) {
                    e[QStringLiteral("details")] = QJsonObject {{QStringLiteral("n"), 1}};
                });
            },
            false},
        DamageCase {"details not an object",
            [](QJsonObject &d) {
                editEvent(d, [](QJsonObject &e) { e[QStringLiteral("details")] = QStringLiteral("x"); });
            },
            false},
        DamageCase {"date with a blank",
            [](QJsonObject &d) { d[QStringLiteral("created_at")] = QStringLiteral("2024-03-05 10:11:12"); },
            false},
        DamageCase {
            "date as number", [](QJsonObject &d) { d[QStringLiteral("created_at")] = 1709633472; }, false},
        DamageCase {"device flag as text",
            [](QJsonObject &d) {
                editSegment(d, [](QJsonObject &s) {
                    s[QStringLiteral("device")] = QJsonObject {{QStringLiteral("uid"), QStringLiteral("u")},
                        {QStringLiteral("name"), QStringLiteral("n")},
                        {QStringLiteral("is_bluetooth"), QStringLiteral("false")}};
                });
            },
            false}),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST(SessionManifestTest, InvalidJsonAndTruncatedDocumentsFail)
{
    const QByteArray full = bytes(validDocument());
    for (const QByteArray &data :
        {QByteArray(), QByteArray("not json"), QByteArray("[1,2]"), full.left(full.size() / 2)})
        EXPECT_FALSE(SessionManifest::decode(data).has_value()) << data.constData();
}

TEST(SessionManifestTest, DateErrorNamesTheText)
{
    QJsonObject document = validDocument();
    document[QStringLiteral("created_at")] = QStringLiteral("2024-03-05 10:11:12");
    const auto decoded = SessionManifest::decode(bytes(document));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(
        decoded.error().localizedDescription, QStringLiteral("Invalid ISO8601 date: 2024-03-05 10:11:12"));
}

TEST(SessionManifestTest, SessionStatusIsReadLeniently)
{
    for (const auto &[stored, expected] :
        {std::pair {"partial", SessionStatus::active}, std::pair {"Active", SessionStatus::error},
            std::pair {"paused", SessionStatus::paused}, std::pair {"done", SessionStatus::error}}) {
        QJsonObject document = validDocument();
        document[QStringLiteral("status")] = QString::fromLatin1(stored);
        const auto decoded = SessionManifest::decode(bytes(document));
        ASSERT_TRUE(decoded) << stored;
        EXPECT_EQ(decoded->status, expected) << stored;
    }
}

TEST(SessionManifestTest, NewManifestEncodesSortedKeysAndMillisecondDates)
{
    const SessionManifest manifest = SessionManifest::create(QStringLiteral("ABC"), CaptureMode::meeting);
    EXPECT_LE(manifest.createdAt, manifest.events.at(0).t);
    EXPECT_LE(manifest.events.at(0).t, manifest.lastUpdatedAt);
    const auto encoded = manifest.encodedData();
    ASSERT_TRUE(encoded);
    const QString text = QString::fromUtf8(*encoded);
    const QStringList keys {"asr_target_format", "created_at", "events", "last_updated_at", "mode",
        "schema_version", "segments", "session_id", "status"};
    qsizetype previous = -1;
    for (const QString &key : keys) {
        const qsizetype at = text.indexOf(QLatin1Char('"') + key + QStringLiteral("\": "));
        EXPECT_GT(at, previous) << key.toStdString();
        previous = at;
    }
    const QJsonObject root = QJsonDocument::fromJson(*encoded).object();
    EXPECT_EQ(root.value(QStringLiteral("schema_version")).toInt(), 1);
    EXPECT_EQ(root.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    EXPECT_EQ(root.value(QStringLiteral("mode")).toString(), QStringLiteral("meeting"));
    EXPECT_TRUE(root.value(QStringLiteral("segments")).toArray().isEmpty());
    const QJsonObject start = root.value(QStringLiteral("events")).toArray().at(0).toObject();
    EXPECT_EQ(start.value(QStringLiteral("type")).toString(), QStringLiteral("session_start"));
    EXPECT_FALSE(start.contains(QStringLiteral("details")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n    ")));
    const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    EXPECT_TRUE(date.match(root.value(QStringLiteral("created_at")).toString()).hasMatch());
}

TEST(SessionManifestTest, RoundTripKeepsEveryField)
{
    SessionManifest manifest = SessionManifest::create(QStringLiteral("ABC"), CaptureMode::dictation);
    SegmentInfo segment = SegmentInfo::create(1, QStringLiteral("segments/seg-0001.caf"),
        QStringLiteral("segments/seg-0001.caf.tmp"), PCMFormat {48000, 2, AudioCommonFormat::float32, true},
        DeviceInfo {QStringLiteral("u"), QStringLiteral("Desk Mic"), true});
    manifest.segments.append(segment);
    segment.index = 2;
    segment.markClosed(48000, 12000, 48000);
    manifest.segments.append(segment);
    manifest.events.append(ManifestEvent::deviceChange(QStringLiteral("a"), QStringLiteral("b")));
    const auto decoded = SessionManifest::decode(*manifest.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, manifest);
    EXPECT_EQ(decoded->segments.at(1).silentPercent, 25.0);
    EXPECT_EQ(decoded->events.at(1).details->keys(), (QStringList {"from", "to"}));
}

TEST(SessionManifestTest, WritingSegmentOmitsItsOptionalKeys)
{
    SessionManifest manifest = SessionManifest::create(QStringLiteral("ABC"), CaptureMode::dictation);
    manifest.segments.append(SegmentInfo::create(1, QStringLiteral("segments/seg-0001.caf"),
        QStringLiteral("segments/seg-0001.caf.tmp"), PCMFormat {44100, 1}, DeviceInfo::unknown()));
    const QJsonObject segment = QJsonDocument::fromJson(*manifest.encodedData())
                                    .object()
                                    .value(QStringLiteral("segments"))
                                    .toArray()
                                    .at(0)
                                    .toObject();
    EXPECT_TRUE(segment.contains(QStringLiteral("temp_file")));
    for (const char *key : {"ended_at", "silent_frames", "silent_percent"})
        EXPECT_FALSE(segment.contains(QLatin1String(key))) << key;
}

TEST(SessionManifestTest, NonFiniteNumbersCannotBeEncoded)
{
    SessionManifest manifest = SessionManifest::create(QStringLiteral("ABC"), CaptureMode::dictation);
    SegmentInfo segment;
    segment.durationS = std::nan("");
    manifest.segments.append(segment);
    EXPECT_FALSE(manifest.encodedData().has_value());
}

TEST(SessionManifestTest, DurationsStayFiniteForABadRate)
{
    SegmentInfo segment;
    segment.markClosed(100, 0, 0);
    EXPECT_EQ(segment.durationS, 0);
    segment.markRecovered(100, std::nan(""));
    EXPECT_EQ(segment.durationS, 0);
}

TEST(SessionManifestTest, SegmentFiguresFollowStatusAndIndex)
{
    SessionManifest manifest;
    auto add = [&manifest](qint64 index, SegmentStatus status, const QString &file, double duration) {
        SegmentInfo segment;
        segment.index = index;
        segment.status = status;
        segment.file = file;
        segment.durationS = duration;
        manifest.segments.append(segment);
    };
    EXPECT_EQ(manifest.nextSegmentIndex(), 1);
    EXPECT_EQ(manifest.totalDuration(), 0);
    add(3, SegmentStatus::closed, QStringLiteral("segments/seg-0003.caf"), 1.5);
    add(1, SegmentStatus::recovered, QStringLiteral("/elsewhere/seg-0001.caf"), 2.0);
    add(2, SegmentStatus::corrupt, QStringLiteral("segments/seg-0002.caf"), 4.0);
    add(5, SegmentStatus::writing, QStringLiteral("segments/seg-0005.caf"), 8.0);
    add(4, SegmentStatus::closed, QStringLiteral("segments/../../outside.caf"), 0.5);
    EXPECT_EQ(manifest.nextSegmentIndex(), 6);
    EXPECT_EQ(manifest.totalDuration(), 4.0);
    // Index order; paths that leave the session folder are left out.
    EXPECT_EQ(
        manifest.segmentFileURLs(QStringLiteral("/data/S1")), QStringList {"/data/S1/segments/seg-0003.caf"});
    EXPECT_EQ(manifest.segmentFileURLs(QStringLiteral("/elsewhere")),
        (QStringList {"/elsewhere/seg-0001.caf", "/elsewhere/segments/seg-0003.caf"}));
}

TEST(SegmentInfoTest, RepairsKeepWhatTheyShould)
{
    SegmentInfo segment = SegmentInfo::create(7, QStringLiteral("segments/seg-0007.caf"),
        QStringLiteral("segments/seg-0007.caf.tmp"), PCMFormat {48000, 1, AudioCommonFormat::float64, false},
        DeviceInfo::unknown());
    EXPECT_EQ(segment.sourceFormat, (AudioFormatSpec {48000, 1, QStringLiteral("i16")}));
    segment.updateFrames(4800, 48000);
    segment.silentFrames = 10;
    segment.silentPercent = 1;
    SegmentInfo corrupt = segment;
    corrupt.markCorrupt();
    EXPECT_EQ(corrupt.status, SegmentStatus::corrupt);
    EXPECT_TRUE(corrupt.endedAt);
    EXPECT_EQ(corrupt.tempFile, segment.tempFile);
    EXPECT_EQ(corrupt.frames, 4800);
    EXPECT_EQ(corrupt.durationS, 0.1);

    segment.markRecovered(48000, 48000);
    EXPECT_EQ(segment.status, SegmentStatus::recovered);
    EXPECT_EQ(segment.durationS, 1.0);
    EXPECT_FALSE(segment.tempFile);
    EXPECT_FALSE(segment.silentFrames);
    EXPECT_FALSE(segment.silentPercent);
}

TEST(AudioFormatSpecTest, RateIsTruncatedAndOnlyFloat32IsF32)
{
    EXPECT_EQ(AudioFormatSpec::fromFormat({22050.5, 2, AudioCommonFormat::float32, true}),
        (AudioFormatSpec {22050, 2, QStringLiteral("f32")}));
    EXPECT_EQ(
        AudioFormatSpec::fromFormat({44100, 1, AudioCommonFormat::int32, true}).pcm, QStringLiteral("i16"));
    EXPECT_EQ(AudioFormatSpec::asrTarget(), (AudioFormatSpec {16000, 1, QStringLiteral("f32")}));
}

TEST(ManifestEventTest, FactoriesWriteExactlyTheirDetails)
{
    const ManifestEvent rotation = ManifestEvent::segmentRotation(12, QStringLiteral("target"));
    EXPECT_EQ(rotation.type, ManifestEvent::EventType::segmentRotation);
    EXPECT_EQ(*rotation.details,
        (ManifestEvent::Details {{QStringLiteral("segment_index"), QStringLiteral("12")},
            {QStringLiteral("reason"), QStringLiteral("target")}}));
    EXPECT_EQ(rotation.toJson().value(QStringLiteral("type")).toString(), QStringLiteral("segment_rotation"));
}

TEST(ManifestDateTest, BothFormsReadAndWritingUsesMilliseconds)
{
    EXPECT_TRUE(parseManifestDate(QStringLiteral("2024-03-05T10:11:12Z")));
    const auto precise = parseManifestDate(QStringLiteral("2024-03-05T10:11:12.345Z"));
    ASSERT_TRUE(precise);
    EXPECT_EQ(formatManifestDate(*precise), QStringLiteral("2024-03-05T10:11:12.345Z"));
    EXPECT_EQ(formatManifestDate(*parseManifestDate(QStringLiteral("2024-03-05T12:11:12+02:00"))),
        QStringLiteral("2024-03-05T10:11:12.000Z"));
}

} // namespace
