#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Audio/Capture/SessionTranscriptionAudioBuilder.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace murmelo;

namespace {

// Ten minutes of 48 kHz mono capture in sixty 10-second segments, joined into the
// 16 kHz input of transcription. The target is well under a second.
void BM_TranscriptionAudioFrom10Minutes48k(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString session = dir.path() + QStringLiteral("/S1");
    QDir().mkpath(session + QStringLiteral("/segments"));
    SessionResult result;
    result.sessionID = QStringLiteral("BENCH");
    result.sessionDirectory = session;
    std::vector<float> samples(480000);
    for (qint64 index = 1; index <= 60; ++index) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * std::sin(float(i) * 0.0575f) + 0.01f * float(index % 7);
        const QString name = QStringLiteral("segments/seg-%1.caf").arg(index, 4, 10, QLatin1Char('0'));
        auto file = AudioFile::createForWriting(
            session + QLatin1Char('/') + name, {AudioFileContainer::caf, 48000, 1});
        (void)file->writeFrames(samples.data(), qint64(samples.size()));
        (void)file->close();
        SegmentInfo segment;
        segment.index = index;
        segment.file = name;
        segment.status = SegmentStatus::closed;
        result.segments.append(segment);
    }
    for (auto _ : state) {
        const auto built = SessionTranscriptionAudioBuilder::buildNow(
            result, SessionTranscriptionAudioDestination::persistentInSessionDirectory);
        if (!built || std::abs(built->duration - 600.0) > 0.01)
            state.SkipWithError("build failed");
    }
    state.SetItemsProcessed(state.iterations() * 60 * 480000);
}
BENCHMARK(BM_TranscriptionAudioFrom10Minutes48k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
