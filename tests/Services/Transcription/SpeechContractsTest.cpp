#include "Services/Transcription/AudioPipelinePreparationState.h"
#include "Services/Transcription/CaptureIssue.h"
#include "Services/Transcription/MicrophonePermissionSnapshot.h"
#include "Services/Transcription/RecordingStopReason.h"
#include "Services/Transcription/SessionTranscriptionRecord.h"
#include "Services/Transcription/SpeechDiarizationOptions.h"
#include "Services/Transcription/SpeechDiarizationResult.h"
#include "Services/Transcription/SpeechEngineState.h"
#include "Services/Transcription/SpeechTranscriptionResult.h"
#include "Services/Transcription/TranscriptionBackendCapabilities.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace murmelo {
namespace {

QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TEST(SpeechResultModel, WordWithoutSpeakerEncodesFourKeysAndRoundTrips)
{
    const SpeechTranscriptWord word {QStringLiteral("hello"), 0.5, 1.0, std::nullopt, std::nullopt};
    const QJsonObject encoded = word.toJson();
    EXPECT_EQ(encoded.keys(), (QStringList {"endTime", "kind", "startTime", "text"}));
    EXPECT_EQ(encoded.value("kind").toString(), "word");
    const auto decoded = SpeechTranscriptWord::fromJson(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, word);
}

TEST(SpeechResultModel, WordDecodingTable)
{
    struct Case {
        const char *json;
        bool decodes;
        bool hasSpeaker;
    } cases[] = {
        {R"({"text":"a","startTime":0,"endTime":1,"kind":"word","speakerID":null})", true, false},
        {R"({"text":"a","startTime":0,"endTime":1,"kind":"word"})", true, false},
        {R"({"text":"a","startTime":0,"endTime":1,"kind":"word","speakerID":"S1","confidence":0.9})", true,
            true},
        {R"({"text":"a","startTime":0,"endTime":1})", false, false},
        {R"({"text":"a","startTime":0,"endTime":1,"kind":"token"})", false, false},
        {R"({"text":"a","startTime":"0","endTime":1,"kind":"word"})", false, false},
        {R"({"text":"a","startTime":0,"endTime":1,"kind":"word","speakerID":5})", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = SpeechTranscriptWord::fromJson(parse(c.json));
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            EXPECT_EQ(decoded->speakerID.has_value(), c.hasSpeaker);
        }
    }
}

TEST(SpeechResultModel, TokenTimingDecodingDropsExtraKeysAndNeedsEndTime)
{
    const auto extra
        = SpeechTokenTiming::fromJson(parse(R"({"token":"hi","startTime":1,"endTime":2,"p":0.4})"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->toJson().keys(), (QStringList {"endTime", "startTime", "token"}));
    EXPECT_FALSE(SpeechTokenTiming::fromJson(parse(R"({"token":"hi","startTime":1})")));
    EXPECT_FALSE(SpeechTokenTiming::fromJson(parse(R"({"token":null,"startTime":1,"endTime":2})")));

    const auto list = decodeTokenTimings(
        QJsonDocument::fromJson(R"([{"token":"a","startTime":0,"endTime":1},{"token":"b"}])").array());
    EXPECT_FALSE(list) << "one bad element fails the list";
}

TEST(SpeechResultModel, EqualityFollowsCanonicalTextAndNumbers)
{
    const QString composed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe") + QChar(0x0301);
    EXPECT_EQ((SpeechTokenTiming {composed, 0, 1}), (SpeechTokenTiming {decomposed, 0, 1}));
    EXPECT_EQ(qHash(SpeechTokenTiming {composed, 0, 1}), qHash(SpeechTokenTiming {decomposed, 0, 1}));
    EXPECT_EQ((SpeechTokenTiming {"a", 0.0, 1}), (SpeechTokenTiming {"a", -0.0, 1}));
    EXPECT_EQ(qHash(SpeechTokenTiming {"a", 0.0, 1}), qHash(SpeechTokenTiming {"a", -0.0, 1}));
    EXPECT_NE((SpeechTokenTiming {"a", NAN, 1}), (SpeechTokenTiming {"a", NAN, 1}));
    EXPECT_NE((SpeechTranscriptWord {"a", 0, 1, std::nullopt, std::nullopt}),
        (SpeechTranscriptWord {"a", 0, 1, std::nullopt, 0.5}));
}

TEST(SpeechResultModel, AbsentAndEmptyListsStayDistinctAndCountsChangeOnlyTheCopy)
{
    SpeechTranscriptionResult empty {"x", 1, QList<SpeechTokenTiming> {}, std::nullopt, std::nullopt, 0, 0};
    SpeechTranscriptionResult absent {
        "x", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(empty.tokenTimings.has_value());
    EXPECT_TRUE(empty.tokenTimings->isEmpty());
    EXPECT_FALSE(absent.tokenTimings.has_value());
    SpeechTranscriptionResult copy = empty;
    copy.dictionaryAppliedTermsCount = 4;
    EXPECT_EQ(empty.dictionaryAppliedTermsCount, 0);
}

TEST(SpeakerConstraint, JsonFormsRoundTrip)
{
    EXPECT_EQ(compact(SpeechSpeakerConstraint::automatic().toJson()), R"({"automatic":{}})");
    EXPECT_EQ(compact(SpeechSpeakerConstraint::exact(3).toJson()), R"({"exact":{"_0":3}})");
    EXPECT_EQ(compact(SpeechSpeakerConstraint::range(2, 5).toJson()), R"({"range":{"max":5,"min":2}})");
    for (const auto &constraint : {SpeechSpeakerConstraint::automatic(), SpeechSpeakerConstraint::exact(3),
             SpeechSpeakerConstraint::range(2, 5)}) {
        const auto decoded = SpeechSpeakerConstraint::fromJson(constraint.toJson());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, constraint);
    }
}

TEST(SpeakerConstraint, DecodingRefusals)
{
    struct Case {
        const char *json;
        std::optional<SpeechSpeakerConstraint> expected;
        const char *message;
    } cases[] = {
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"automatic":{},"exact":{"_0":2}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"exact":{"_0":2},"note":"x"})", SpeechSpeakerConstraint::exact(2), nullptr},
        {R"({"exact":{"_0":0}})", SpeechSpeakerConstraint::exact(0), nullptr},
        {R"({"automatic":null})", std::nullopt, nullptr},
        {R"({"exact":{"_0":2.5}})", std::nullopt, nullptr},
        {R"({"range":{"min":2}})", std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = SpeechSpeakerConstraint::fromJson(parse(c.json));
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
        } else if (c.message) {
            EXPECT_EQ(decoded.error().message, QString::fromLatin1(c.message));
        }
    }
}

TEST(SpeakerConstraint, ValidationTable)
{
    const char *zero = "Expected speaker count must be greater than zero.";
    const char *minimum = "Minimum speaker count must be greater than zero.";
    const char *order = "Maximum speaker count must be greater than or equal to the minimum.";
    struct Case {
        SpeechSpeakerConstraint constraint;
        const char *message;
    } cases[] = {
        {SpeechSpeakerConstraint::automatic(), nullptr},
        {SpeechSpeakerConstraint::exact(0), zero},
        {SpeechSpeakerConstraint::exact(-4), zero},
        {SpeechSpeakerConstraint::range(0, -1), minimum},
        {SpeechSpeakerConstraint::range(3, 2), order},
        {SpeechSpeakerConstraint::range(2, 2), nullptr},
    };
    for (const Case &c : cases) {
        const auto validated = c.constraint.validated();
        ASSERT_EQ(validated.has_value(), c.message == nullptr);
        if (!validated) {
            EXPECT_EQ(validated.error().kind, TranscriptionBackendError::Kind::invalidSpeakerConstraint);
            EXPECT_EQ(validated.error().errorDescription(), QString::fromLatin1(c.message));
        }
    }
}

TEST(SpeakerConstraint, DiarizationOptionsDefaultAndJson)
{
    const SpeechDiarizationOptions options {
        SpeechSpeakerConstraint::automatic(), SpeechSpeakerSegmentationRequirement::bestEffort};
    EXPECT_EQ(options, SpeechDiarizationOptions::defaultOptions());
    EXPECT_FALSE(options.requiresSpeakerSegments());
    const SpeechDiarizationOptions required {
        SpeechSpeakerConstraint::range(1, 3), SpeechSpeakerSegmentationRequirement::required};
    EXPECT_TRUE(required.requiresSpeakerSegments());
    const auto decoded = SpeechDiarizationOptions::fromJson(required.toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, required);
    EXPECT_FALSE(SpeechDiarizationOptions::fromJson(
        parse(R"({"speakerConstraint":{"automatic":{}},"segmentationRequirement":"Required"})")));
}

TEST(BackendError, Descriptions)
{
    using E = TranscriptionBackendError;
    EXPECT_EQ(E::asrFailed({}).errorDescription(), "Murmelo could not generate a transcript.");
    EXPECT_EQ(E::asrFailed("decoder crashed").errorDescription(),
        "Murmelo could not generate a transcript: decoder crashed");
    EXPECT_EQ(
        E::speakerDiarizationUnavailable({}).errorDescription(), "Meeting speaker labels are unavailable.");
    EXPECT_EQ(
        E::speakerDiarizationFailed({}).errorDescription(), "Meeting speaker labels could not be generated.");
    EXPECT_EQ(E::invalidSpeakerConstraint({}).errorDescription(), "");
    EXPECT_EQ(E::recordingTooLong().errorDescription(), "Recording exceeds the current transcription limit.");
    EXPECT_EQ(E::speakerDiarizationMissingTimings().errorDescription(),
        "Meeting transcription did not return word timestamps needed for speaker labels.");

    TranscriptionBackendCapabilities a {true, std::nullopt, false, true, true};
    TranscriptionBackendCapabilities b = a;
    b.maxDictionaryEntries = 100;
    EXPECT_NE(a, b);
}

TEST(DiarizationResult, SpeakerCountAndJson)
{
    SpeechDiarizationResult result;
    EXPECT_EQ(result.speakerCount(), 0);
    EXPECT_EQ(result.toJson().value("segments").toArray().size(), 0);
    result.segments = {{"A", 0, 1, 0.9}, {"B", 1, 2, 0.8}, {"A", 2, 3, std::nullopt}, {"a", 3, 4, 0.1}};
    result.timings = SpeechDiarizationTimings {1, 2, 3, 4, 5, 6, 7, 8};
    result.wallTimeSeconds = 2.5;
    EXPECT_EQ(result.speakerCount(), 3);
    const auto decoded = SpeechDiarizationResult::fromJson(result.toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, result);
    EXPECT_EQ(qHash(*decoded), qHash(result));
    EXPECT_FALSE(result.segments[2].toJson().contains("qualityScore"));

    QJsonObject broken = result.toJson();
    QJsonObject timings = broken.value("timings").toObject();
    timings.remove("postProcessingSeconds");
    broken.insert("timings", timings);
    EXPECT_FALSE(SpeechDiarizationResult::fromJson(broken));
    broken.remove("timings");
    const auto withoutTimings = SpeechDiarizationResult::fromJson(broken);
    ASSERT_TRUE(withoutTimings);
    EXPECT_FALSE(withoutTimings->timings);
}

TEST(EngineStates, StatusTextsAndPreparationEquality)
{
    using K = SpeechEngineState::Kind;
    EXPECT_EQ(SpeechEngineState::make(K::idle).statusText(false), "Getting transcription ready...");
    EXPECT_EQ(SpeechEngineState::make(K::idle).statusText(true), "Ready for transcription");
    EXPECT_EQ(
        SpeechEngineState::make(K::initializingModels).statusText(true), "Getting transcription ready...");
    EXPECT_EQ(SpeechEngineState::failed("boom").statusText(true), "Error: boom");
    EXPECT_EQ(SpeechEngineState::failed("a"), SpeechEngineState::failed("a"));
    EXPECT_NE(SpeechEngineState::failed("a"), SpeechEngineState::failed("b"));
    EXPECT_NE(SpeechEngineState::failed("a"), SpeechEngineState::make(K::idle));

    EXPECT_NE(AudioPipelinePreparationState::initial(), AudioPipelinePreparationState::notRequired());
    AudioPipelinePreparationState almost = AudioPipelinePreparationState::initial();
    almost.statusLabel = QStringLiteral("Almost ready");
    AudioPipelinePreparationState applying = almost;
    applying.statusLabel = QStringLiteral("Applying vocabulary");
    EXPECT_NE(almost, applying);

    EXPECT_EQ(dictionaryTermsText(false, {"alpha", "beta"}), "");
    EXPECT_EQ(dictionaryTermsText(true, {}), "");
    EXPECT_EQ(dictionaryTermsText(true, {"alpha", "beta"}), "alpha\nbeta");
    EXPECT_EQ(dictionaryTermsText(true, {" alpha ", "alpha", "beta: b2"}), "alpha\nbeta");
}

TEST(ManagerValueTypes, StopReasonsSnapshotsIssuesRecords)
{
    for (RecordingStopReason reason : enumAllValues<RecordingStopReason>()) {
        EXPECT_EQ(enumFromString<RecordingStopReason>(enumToString(reason)), reason);
        EXPECT_FALSE(isDeviceRelated(reason) && isExplicitUserStop(reason));
    }
    EXPECT_FALSE(enumFromString<RecordingStopReason>(u"Completed"));
    EXPECT_FALSE(enumFromString<RecordingStopReason>(u""));
    for (auto reason : {RecordingStopReason::completed, RecordingStopReason::captureError,
             RecordingStopReason::user, RecordingStopReason::backpressure})
        EXPECT_FALSE(isDeviceRelated(reason) || isExplicitUserStop(reason));

    EXPECT_EQ(enumToString(MicrophonePermissionSnapshot::Status::notDetermined), "not_determined");
    EXPECT_FALSE(
        MicrophonePermissionSnapshot {MicrophonePermissionSnapshot::Status::restricted}.isAuthorized());

    const auto issue = CaptureIssue::make(CaptureIssueCode::captureLowInput, "t", "s", std::nullopt);
    const auto twin
        = CaptureIssue::make(CaptureIssueCode::captureLowInput, "t", "s", std::nullopt, issue.createdAt);
    EXPECT_NE(issue, twin);
    EXPECT_EQ(issue, CaptureIssue(issue));
    CaptureIssue withAction = issue;
    withAction.primaryAction = CaptureIssuePrimaryAction::exportDiagnostics;
    EXPECT_NE(issue, withAction);
    EXPECT_EQ(enumFromString<CaptureIssueCode>(u"CAPTURE_LOW_INPUT"), CaptureIssueCode::captureLowInput);
    EXPECT_FALSE(enumFromString<CaptureIssueCode>(u"capture_low_input"));
    int noAudio = 0;
    for (CaptureIssueCode code : enumAllValues<CaptureIssueCode>())
        noAudio += isNoAudioIssue(code) ? 1 : 0;
    EXPECT_EQ(noAudio, 2);

    const QDateTime start = QDateTime::currentDateTimeUtc();
    EXPECT_NE(SessionTranscriptionRecord("x", start).id, SessionTranscriptionRecord("x", start).id);
}

} // namespace
} // namespace murmelo
