// The transcription pipeline's own work between key release and text, with a capture
// stop and a backend that answer at once: the session checks, the metrics, the
// backend hand-off through the engine lock and the diagnostics line. Aim: under 1 ms.
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Transcription/TranscriptionPipeline.h"
#include "Settings/SettingsManager.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

using namespace murmelo;

class InstantBackend final : public TranscriptionBackend {
public:
    explicit InstantBackend(AsyncMutex &lock)
        : TranscriptionBackend(lock)
    {
    }
    QString backendID() const override { return QStringLiteral("local_neural_audio"); }
    TranscriptionBackendCapabilities capabilities() const override { return {}; }
    QCoro::Task<void> prewarm() override { co_return; }
    void discardAccumulatedAudio() override { }

protected:
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeUnlocked(
        RecordingArtifact, std::optional<QString>, TranscriptionDictionary) override
    {
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    }
    QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>> transcribeCompletedSessionUnlocked(
        CompletedRecordingSession session, std::optional<QString>, TranscriptionDictionary) override
    {
        CompletedSessionTranscription answer;
        SessionTranscriptionAudio audio;
        audio.url = session.sessionResult.sessionDirectory + QStringLiteral("/archive.wav");
        audio.duration = session.sessionResult.totalAudioDuration;
        answer.audio = audio;
        answer.result
            = SpeechTranscriptionResult {QStringLiteral("a short dictated sentence for the benchmark"),
                audio.duration, std::nullopt, std::nullopt, std::nullopt, 0, 0};
        answer.archiveBuildMs = 3;
        answer.asrMs = 120;
        co_return answer;
    }
};

void BM_TranscriptionPipelineOwnWork(benchmark::State &state)
{
    SettingsManager settings(std::make_shared<FakeUserDefaults>());
    settings.setDictionaryEnabled(true);
    settings.setDictionaryTerms(
        {QStringLiteral("Murmelo"), QStringLiteral("Kubernetes: k8s"), QStringLiteral("PostgreSQL")});
    AsyncMutex lock;
    InstantBackend backend(lock);
    SessionResult session;
    session.sessionID = QStringLiteral("20260105-100000-abcd");
    session.sessionDirectory = QStringLiteral("/tmp/Recordings/") + session.sessionID;
    for (int i = 1; i <= 3; ++i) {
        SegmentInfo segment;
        segment.index = i;
        segment.file = QStringLiteral("segments/seg-%1.caf").arg(i, 4, 10, QLatin1Char('0'));
        segment.durationS = 4.0;
        segment.status = SegmentStatus::closed;
        session.segments.append(segment);
    }
    session.totalAudioDuration = 12.0;
    TranscriptionPipeline pipeline(
        [session]() -> QCoro::Task<std::optional<SessionResult>> { co_return session; }, backend,
        TranscriptionPipeline::Options {&settings, QStringLiteral("/tmp/Recordings"), {}});
    for (auto _ : state) {
        auto result = QCoro::waitFor(
            pipeline.stopAndTranscribe(RecordingStopReason::hotkeyRelease, true, std::nullopt, {}, 12.3));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_TranscriptionPipelineOwnWork)->Unit(benchmark::kMicrosecond);

} // namespace
