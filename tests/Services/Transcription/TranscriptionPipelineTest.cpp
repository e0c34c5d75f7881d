#include "Services/Transcription/TranscriptionPipeline.h"
#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Platform/fakes/FakeSystemLog.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Transcription/FakeSpeechEngines.h"
#include "Services/Transcription/TranscriptionPipelineErrorCode.h"
#include "Settings/SettingsManager.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace murmelo {
namespace {

using testing::FakeTranscriptionBackend;
using Status = TranscriptionPipeline::Result::Status;

SegmentInfo segment(qint64 index, double seconds, SegmentStatus status = SegmentStatus::closed)
{
    SegmentInfo info;
    info.index = index;
    info.file = QStringLiteral("segments/seg-%1.caf").arg(index, 4, 10, QLatin1Char('0'));
    info.durationS = seconds;
    info.status = status;
    return info;
}

SessionResult sessionOf(double seconds, QList<SegmentInfo> segments)
{
    SessionResult session;
    session.sessionID = QStringLiteral("20260105-100000-abcd");
    session.sessionDirectory = QStringLiteral("/tmp/recordings/") + session.sessionID;
    session.segments = std::move(segments);
    session.totalAudioDuration = seconds;
    session.didReceiveAudioBuffer = true;
    return session;
}

CompletedSessionTranscription joined(std::optional<SpeechTranscriptionResult> result,
    std::optional<TranscriptionFailure> error = std::nullopt, bool withAudio = true, int *cleanups = nullptr)
{
    CompletedSessionTranscription answer;
    if (withAudio) {
        SessionTranscriptionAudio audio;
        audio.url = QStringLiteral("/tmp/joined.wav");
        audio.duration = 2.5;
        audio.cleanup = [cleanups] {
            if (cleanups)
                ++*cleanups;
        };
        answer.audio = audio;
    }
    answer.result = std::move(result);
    answer.transcriptionError = std::move(error);
    answer.archiveBuildMs = 12;
    answer.asrMs = 34;
    return answer;
}

SpeechTranscriptionResult speech(const QString &text)
{
    return {text, 2.5, std::nullopt, std::nullopt, std::nullopt, 2, 1};
}

class TranscriptionPipelineTest : public ::testing::Test {
protected:
    TranscriptionPipeline::Result run(std::optional<SessionResult> session, bool allowsHistory = true,
        std::optional<TranscriptionDictionary> dictionary = TranscriptionDictionary {})
    {
        TranscriptionPipeline pipeline(
            [session]() -> QCoro::Task<std::optional<SessionResult>> { co_return session; }, backend,
            TranscriptionPipeline::Options {&settings, QString(), {}});
        return QCoro::waitFor(pipeline.stopAndTranscribe(
            RecordingStopReason::hotkeyRelease, allowsHistory, dictionary,
            [this](const std::optional<SessionResult> &stopped) { stoppedCalls.append(stopped.has_value()); },
            6.1));
    }

    AsyncMutex engineLock;
    FakeTranscriptionBackend backend {QStringLiteral("local_neural_audio"), engineLock};
    SettingsManager settings {std::make_shared<FakeUserDefaults>()};
    QList<bool> stoppedCalls;
};

TEST_F(TranscriptionPipelineTest, OutcomesBeforeTheBackend)
{
    auto none = run(std::nullopt);
    EXPECT_EQ(none.status, Status::cancelled);
    EXPECT_EQ(none.errorCode, "capture_stop_nil");
    EXPECT_EQ(stoppedCalls, QList<bool> {false}) << "onCaptureStopped runs also without a session";
    EXPECT_EQ(none.metrics.wallClockSeconds, 6.1);
    EXPECT_EQ(none.metrics.stopReason, "hotkey_release");
    EXPECT_FALSE(none.metrics.sessionID);

    auto unusable = run(
        sessionOf(30, {segment(1, 10, SegmentStatus::writing), segment(2, 20, SegmentStatus::corrupt)}));
    EXPECT_EQ(unusable.status, Status::cancelled);
    EXPECT_FALSE(unusable.errorCode);
    EXPECT_EQ(unusable.metrics.segmentCount, 0);
    EXPECT_EQ(unusable.metrics.capturedAudioSeconds, 30);
    EXPECT_TRUE(unusable.metrics.perSegmentSeconds.isEmpty());

    auto tooShort = run(sessionOf(0.9999, {segment(2, 0.4999), segment(1, 0.5)}));
    EXPECT_EQ(tooShort.status, Status::cancelled);
    EXPECT_EQ(tooShort.errorCode, "recording_too_short");
    EXPECT_DOUBLE_EQ(tooShort.duration, 0.9999);
    EXPECT_EQ(tooShort.metrics.perSegmentSeconds, (QList<double> {0.5, 0.4999})) << "in segment index order";
    EXPECT_DOUBLE_EQ(tooShort.metrics.lastSegmentSeconds, 0.4999);
    EXPECT_EQ(backend.calls, 0);
}

TEST_F(TranscriptionPipelineTest, ExactlyOneSecondGoesToTheBackendWithItsInputs)
{
    backend.sessionScript = [](const CompletedRecordingSession &) { return joined(speech("hello world")); };
    settings.setWhisperRuntimeForcedLanguageCode(QStringLiteral(" de "));
    auto result = run(sessionOf(1.0, {segment(1, 1.0)}), false, std::nullopt);
    EXPECT_EQ(backend.calls, 1);
    ASSERT_TRUE(backend.lastSession);
    EXPECT_EQ(backend.lastSession->destination, SessionTranscriptionAudioDestination::temporary);
    EXPECT_EQ(backend.lastLanguageHint, "de");
    EXPECT_TRUE(backend.lastDictionary.isEmpty()) << "the dictionary is switched off in the settings";
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.transcript, "hello world");
    EXPECT_EQ(result.audioURL, "/tmp/joined.wav");
    EXPECT_EQ(result.duration, 2.5);
    EXPECT_EQ(result.metrics.archiveBuildMs, 12);
    EXPECT_EQ(result.metrics.asrMs, 34);
    EXPECT_EQ(result.metrics.dictionaryDetectedTermsCount, 2);
    EXPECT_EQ(result.metrics.dictionaryAppliedTermsCount, 1);
    EXPECT_FALSE(result.metrics.captureStopMs);
    EXPECT_FALSE(result.metrics.totalPipelineMs);
}

TEST_F(TranscriptionPipelineTest, BackendOutcomeTable)
{
    struct Case {
        const char *name;
        std::function<TranscriptionOutcome<CompletedSessionTranscription>()> answer;
        Status status;
        std::optional<QString> code;
        bool hasUnderlying;
        std::optional<QString> audioURL;
        double duration;
    } cases[] = {
        {"too long",
            [] {
                return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::recordingTooLong()));
            },
            Status::failed, "recording_too_long", false, std::nullopt, 0},
        {"thrown transcription failure",
            [] {
                return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
            },
            Status::failed, "completed_session_transcription_failed", true, std::nullopt, 0},
        {"no usable segments",
            [] { return tl::unexpected(TranscriptionFailure(ExportError::noUsableSegments())); },
            Status::failed, "no_usable_segments", true, std::nullopt, 0},
        {"recognition failed after joining",
            [] {
                return joined(std::nullopt, TranscriptionFailure(TranscriptionBackendError::asrFailed("x")));
            },
            Status::failed, "asr_failed", true, "/tmp/joined.wav", 2.5},
        {"no result", [] { return joined(std::nullopt); }, Status::cancelled, "no_usable_audio", false,
            "/tmp/joined.wav", 2.5},
        {"completed without joined audio", [] { return joined(speech("hi"), std::nullopt, false); },
            Status::completed, std::nullopt, false, std::nullopt, 4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.sessionScript = [&c](const CompletedRecordingSession &) { return c.answer(); };
        auto result = run(sessionOf(4.0, {segment(1, 2.0), segment(2, 2.0)}));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errorCode, c.code);
        EXPECT_EQ(result.underlyingError.has_value(), c.hasUnderlying);
        EXPECT_EQ(result.audioURL, c.audioURL);
        EXPECT_DOUBLE_EQ(result.duration, c.duration);
        EXPECT_EQ(result.metrics.segmentCount, 2);
        if (c.status != Status::completed) {
            EXPECT_TRUE(result.transcript.isEmpty());
        }
    }
}

TEST_F(TranscriptionPipelineTest, ThePipelineNeverRunsTheCleanupItself)
{
    int cleanups = 0;
    backend.sessionScript = [&](const CompletedRecordingSession &) {
        return joined(speech("text"), std::nullopt, true, &cleanups);
    };
    auto result = run(sessionOf(3, {segment(1, 3)}));
    EXPECT_EQ(cleanups, 0);
    result.cleanup();
    EXPECT_EQ(cleanups, 1);
}

class CapturedAppLog final : public DiagnosticsAppLogStore {
public:
    void append(const QString &, const QString &, const QString &message, const QDateTime &) override
    {
        lines.append(message);
    }
    void flush() override { }
    QStringList lines;
};

TEST_F(TranscriptionPipelineTest, TheDiagnosticsLineOfACompletedStop)
{
    CapturedAppLog appLog;
    FakeSystemLog systemLog;
    Logger::setRoutingForTesting({&appLog, &systemLog, nullptr});
    const QString text(57, QLatin1Char('x'));
    backend.sessionScript = [&](const CompletedRecordingSession &) {
        auto answer = joined(speech(text));
        answer.audio->duration = 5.98;
        return answer;
    };
    run(sessionOf(5.98, {segment(2, 1.98), segment(1, 4.0)}));
    backend.sessionScript
        = [&](const CompletedRecordingSession &) { return joined(speech(text), std::nullopt, false); };
    run(sessionOf(5.98, {segment(2, 1.98), segment(1, 4.0)}));
    Logger::setRoutingForTesting({});
    QStringList diagnostics;
    for (const QString &line : appLog.lines) {
        if (line.startsWith(QStringLiteral("Stop diagnostics")))
            diagnostics.append(line);
    }
    ASSERT_EQ(diagnostics.size(), 2);
    const QString delta(QChar(0x0394));
    EXPECT_EQ(diagnostics[0],
        "Stop diagnostics (session ASR): session=20260105-100000-abcd backend=local_neural_audio segments=2 "
        "wall=6.10s "
        "audio=5.98s archive=5.98s wall"
            + delta + "audio=0.12s audio" + delta
            + "archive=0.00s lastSeg=1.98s transcriptLen=57 stopReason=hotkey_release segDur=4.00,1.98");
    EXPECT_TRUE(diagnostics[1].contains(" archive=skippeds wall")) << diagnostics[1].toStdString();
}

TEST(TranscriptionPipelineErrorCodes, Table)
{
    using K = CloudClientFailure::Kind;
    struct Case {
        TranscriptionFailure failure;
        const char *code;
    } cases[] = {
        {TranscriptionBackendError::asrFailed({}), "asr_failed"},
        {TranscriptionBackendError::transcriptionFailed(), "completed_session_transcription_failed"},
        {TranscriptionBackendError::speakerDiarizationFailed("x"), "completed_session_transcription_failed"},
        {ExportError::noUsableSegments(), "no_usable_segments"},
        {ExportError::noSegments(), "completed_session_transcription_failed"},
        {CloudClientFailure {K::forbidden, {}}, "cloud_forbidden"},
        {CloudClientFailure {K::badRequest, {}}, "cloud_bad_request"},
        {CloudClientFailure {K::conflict, {}}, "cloud_conflict"},
        {CloudClientFailure {K::rateLimited, {}}, "cloud_rate_limited"},
        {CloudClientFailure {K::backendFailure, {}}, "cloud_backend_failure"},
        {CloudClientFailure {K::unauthorized, {}}, "cloud_unauthorized"},
        {CloudClientFailure {K::invalidResponse, {}}, "cloud_invalid_response"},
        {AuthServiceFailure {" Bad Token ", {}}, "cloud_auth_bad_token"},
        {AuthServiceFailure {" \n ", {}}, "cloud_auth_error"},
        {EngineFailure {"anything"}, "completed_session_transcription_failed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranscriptionPipelineErrorCode::code(c.failure), QString::fromLatin1(c.code)) << c.code;
}

class UltraShortDiscardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        recordings = base.path() + QStringLiteral("/Recordings");
        QDir().mkpath(recordings);
    }
    QString makeSession(const QString &parent, const QString &id)
    {
        const QString folder = parent + QLatin1Char('/') + id;
        QDir().mkpath(folder + QStringLiteral("/segments"));
        QFile file(folder + QStringLiteral("/segments/seg-0001.caf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return folder;
    }
    bool discard(const QString &id, const QString &folder)
    {
        QFuture<bool> future = TranscriptionPipeline::discardUltraShortSession(id, folder, recordings);
        future.waitForFinished();
        return future.result();
    }

    QTemporaryDir base;
    QString recordings;
    const QString id = QStringLiteral("20260105-100000-abcd");
};

TEST_F(UltraShortDiscardTest, RemovesARealSessionFolder)
{
    const QString folder = makeSession(recordings, id);
    EXPECT_TRUE(discard(id, folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(UltraShortDiscardTest, NeverFollowsALinkOrLeavesTheRecordingsFolder)
{
    const QString elsewhere = makeSession(base.path() + QStringLiteral("/Documents"), id);
    const QString link = recordings + QLatin1Char('/') + id;
    ASSERT_TRUE(QFile::link(elsewhere, link));
    EXPECT_FALSE(discard(id, link));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/segments/seg-0001.caf")));

    const QString sibling = makeSession(base.path() + QStringLiteral("/RecordingsX"), id);
    EXPECT_FALSE(discard(id, sibling));
    EXPECT_TRUE(QFileInfo::exists(sibling));

    const QString other = makeSession(recordings, QStringLiteral("20260105-100000-ffff"));
    EXPECT_FALSE(discard(id, other)) << "the folder must be named by the session id";
    EXPECT_FALSE(discard(QStringLiteral(".."), recordings + QStringLiteral("/..")));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(recordings));
}

} // namespace
} // namespace murmelo
