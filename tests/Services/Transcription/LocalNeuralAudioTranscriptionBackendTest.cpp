#include "Services/Transcription/LocalNeuralAudioTranscriptionBackend.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioEngineAdapter.h"
#include "TestSupport/FakeNeuralAudioEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Scripts the archive road's outcomes; the segment road returns "fallback".
class ScriptedLocalEngine final : public LocalNeuralAudioTranscriptionEngine {
public:
    QCoro::Task<void> prewarmModels() override { co_return; }
    QCoro::Task<void> prepareAudioPipeline(QStringList lines) override
    {
        dictionaryHandOffs.append(lines);
        co_return;
    }
    QCoro::Task<OptionalResult> transcribeFile(QString, std::optional<QString>) override
    {
        co_return std::optional<SpeechTranscriptionResult> {};
    }
    QCoro::Task<OptionalResult> transcribeSessionSegments(
        QStringList segments, std::optional<QString>) override
    {
        segmentCalls.append(segments.size());
        co_return std::optional<SpeechTranscriptionResult> {
            SpeechTranscriptionResult {QStringLiteral("fallback")}};
    }
    QCoro::Task<
        tl::expected<NeuralAudioSessionArchiveTranscription, NeuralAudioSessionArchiveTranscriptionError>>
    transcribeSessionArchive(QStringList, QString, std::optional<QString>) override
    {
        co_return tl::unexpected(archiveError);
    }
    void cancelRecording() override { }
    AsyncMutex &localTranscriptionLock() override { return lock; }

    NeuralAudioSessionArchiveTranscriptionError archiveError;
    QList<QStringList> dictionaryHandOffs;
    QList<qsizetype> segmentCalls;
    AsyncMutex lock;
};

class LocalNeuralAudioTranscriptionBackendTest : public ::testing::Test {
protected:
    LocalNeuralAudioTranscriptionBackend::Services services()
    {
        LocalNeuralAudioTranscriptionBackend::Services services;
        services.report = [this](const TrackedError &error, const QString &) { reports.append(error.code); };
        services.recordEvent
            = [this](const QString &name, const DiagnosticsFields &) { events.append(name); };
        services.speakerDiarizationEnabled = [this] { return diarizationSetting; };
        return services;
    }
    CompletedRecordingSession session(
        const QList<qint64> &frames, SessionTranscriptionAudioDestination destination)
    {
        CompletedRecordingSession completed;
        completed.sessionResult.sessionID = QStringLiteral("session-1");
        completed.sessionResult.sessionDirectory = m_dir.path();
        for (qsizetype i = 0; i < frames.size(); ++i) {
            SegmentInfo segment;
            segment.index = i;
            segment.file = QStringLiteral("segment-%1.wav").arg(i);
            segment.status = SegmentStatus::closed;
            const QString path = QDir(m_dir.path()).filePath(segment.file);
            if (frames[i] > 0) {
                EXPECT_TRUE(writeTone(path, 16000, 1, frames[i], 440, 0.5f));
            }
            completed.sessionResult.segments.append(segment);
        }
        completed.destination = destination;
        return completed;
    }

    QStringList reports;
    QStringList events;
    bool diarizationSetting = false;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LocalNeuralAudioTranscriptionBackendTest, TemporaryAndPersistentRoadsOnTheOnDeviceEngine)
{
    auto engine = std::make_shared<FakeNeuralAudioEngine>();
    NeuralAudioProcessor::Services processorServices;
    processorServices.report = [](const TrackedError &, const QString &) {};
    processorServices.recordEvent = [](const QString &, const DiagnosticsFields &) {};
    processorServices.convertNumbers = [] { return false; };
    processorServices.modelFolder = [](SpeechModelSelection) { return QStringLiteral("/models/x"); };
    NeuralAudioEngineAdapter adapter(engine, SpeechModelSelection::englishOnly, processorServices);
    LocalNeuralAudioTranscriptionBackend backend(
        adapter, std::make_shared<MissingModelsSpeechDiarizer>(), services());
    engine->defaultText = QStringLiteral("temporary words");

    const auto temporary = await(backend.transcribeCompletedSession(
        session({24000, 16000}, SessionTranscriptionAudioDestination::temporary), std::nullopt, {}));
    ASSERT_TRUE(temporary);
    EXPECT_FALSE(temporary->audio);
    ASSERT_TRUE(temporary->result);
    EXPECT_EQ(temporary->result->text, QStringLiteral("temporary words"));
    EXPECT_TRUE(temporary->asrMs);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("archive.wav"))));

    engine->defaultText = QStringLiteral("persistent words");
    const auto persistent = await(backend.transcribeCompletedSession(
        session({24000, 16000}, SessionTranscriptionAudioDestination::persistentInSessionDirectory),
        std::nullopt, {DictionaryVocabularyEntry {QStringLiteral("Kubernetes"), {}}}));
    ASSERT_TRUE(persistent);
    ASSERT_TRUE(persistent->audio);
    EXPECT_EQ(persistent->audio->url, m_dir.filePath(QStringLiteral("archive.wav")));
    EXPECT_DOUBLE_EQ(persistent->audio->duration, 2.5);
    ASSERT_TRUE(persistent->result);
    EXPECT_EQ(persistent->result->text, QStringLiteral("persistent words"));
    EXPECT_EQ(engine->calls.size(), 3u); // warm-up, one pass per road
    persistent->audio->cleanup();
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("archive.wav"))));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(backend.backendID(), QStringLiteral("local_neural_audio"));
}

TEST_F(LocalNeuralAudioTranscriptionBackendTest, ArchiveFailures)
{
    ScriptedLocalEngine engine;
    LocalNeuralAudioTranscriptionBackend backend(engine, nullptr, services());
    const auto persistent = SessionTranscriptionAudioDestination::persistentInSessionDirectory;

    engine.archiveError
        = {NeuralAudioSessionArchiveTranscriptionError::Kind::asr, QStringLiteral("boom"), 1.5, 7};
    const auto asrFailed
        = await(backend.transcribeCompletedSession(session({16000}, persistent), std::nullopt, {}));
    ASSERT_TRUE(asrFailed);
    ASSERT_TRUE(asrFailed->audio);
    EXPECT_FALSE(asrFailed->result);
    EXPECT_FALSE(asrFailed->asrMs);
    EXPECT_EQ(asrFailed->archiveBuildMs, 7);
    ASSERT_TRUE(asrFailed->transcriptionError);
    EXPECT_EQ(asrFailed->transcriptionError->as<TranscriptionBackendError>()->kind,
        TranscriptionBackendError::Kind::asrFailed);
    EXPECT_EQ(reports, QStringList {QStringLiteral("segments_archive_asr_failed")});

    reports.clear();
    engine.archiveError
        = {NeuralAudioSessionArchiveTranscriptionError::Kind::archiveBuild, QStringLiteral("disk")};
    const auto fellBack
        = await(backend.transcribeCompletedSession(session({16000}, persistent), std::nullopt, {}));
    ASSERT_TRUE(fellBack);
    EXPECT_FALSE(fellBack->audio);
    ASSERT_TRUE(fellBack->result);
    EXPECT_EQ(fellBack->result->text, QStringLiteral("fallback"));
    EXPECT_TRUE(fellBack->asrMs);
    EXPECT_EQ(reports, QStringList {QStringLiteral("segments_archive_build_failed")});
    EXPECT_EQ(engine.dictionaryHandOffs.size(), 2); // before every call, even when empty
}

TEST_F(LocalNeuralAudioTranscriptionBackendTest, AllSegmentsMissingRecordsThePreflightAndFails)
{
    ScriptedLocalEngine engine;
    LocalNeuralAudioTranscriptionBackend backend(engine, nullptr, services());
    const auto missing = await(backend.transcribeCompletedSession(
        session({0, 0}, SessionTranscriptionAudioDestination::temporary), std::nullopt, {}));
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().as<ExportError>());
    EXPECT_EQ(missing.error().as<ExportError>()->kind, ExportError::Kind::noUsableSegments);
    EXPECT_EQ(events, QStringList {QStringLiteral("completed_session_segment_preflight_issues")});

    events.clear();
    const auto none = await(backend.transcribeCompletedSession(
        session({}, SessionTranscriptionAudioDestination::temporary), {}, {}));
    ASSERT_FALSE(none);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(engine.segmentCalls.isEmpty());
}

TEST_F(LocalNeuralAudioTranscriptionBackendTest, DiarizationSwitches)
{
    struct Case {
        const char *disable;
        const char *enable;
        bool setting;
        bool expected;
    };
    const Case cases[] = {
        {" On ", "1", true, false},
        {nullptr, "yes", false, true},
        {nullptr, nullptr, true, true},
        {nullptr, nullptr, false, false},
        {"enabled", nullptr, false, false},
        {"2", "", false, false},
        {"", "TRUE", false, true},
    };
    ScriptedLocalEngine engine;
    LocalNeuralAudioTranscriptionBackend backend(
        engine, std::make_shared<MissingModelsSpeechDiarizer>(), services());
    for (const Case &c : cases) {
        SCOPED_TRACE(
            std::string(c.disable ? c.disable : "<unset>") + " / " + (c.enable ? c.enable : "<unset>"));
        c.disable ? qputenv("MURMELO_DISABLE_LOCAL_DIARIZATION", c.disable)
                  : qunsetenv("MURMELO_DISABLE_LOCAL_DIARIZATION");
        c.enable ? qputenv("MURMELO_ENABLE_LOCAL_DIARIZATION", c.enable)
                 : qunsetenv("MURMELO_ENABLE_LOCAL_DIARIZATION");
        diarizationSetting = c.setting;
        EXPECT_EQ(backend.isLocalDiarizationEnabled(), c.expected);
        // The stand-in diarizer has no models: labels need the download switch too.
        qunsetenv("MURMELO_DIARIZATION_ALLOW_MODEL_DOWNLOAD");
        EXPECT_FALSE(backend.capabilities().supportsSpeakerSegmentation);
        qputenv("MURMELO_DIARIZATION_ALLOW_MODEL_DOWNLOAD", "yes");
        EXPECT_EQ(backend.capabilities().supportsSpeakerSegmentation, c.expected);
        qunsetenv("MURMELO_DIARIZATION_ALLOW_MODEL_DOWNLOAD");
    }
    qunsetenv("MURMELO_DISABLE_LOCAL_DIARIZATION");
    qunsetenv("MURMELO_ENABLE_LOCAL_DIARIZATION");
    EXPECT_EQ(backend.capabilities().maxDictionaryEntries, 1000);
    EXPECT_TRUE(backend.capabilities().supportsDictionary);
}
