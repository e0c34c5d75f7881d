// Reading a file for on-device recognition: decoding, mixing to mono, resampling to
// 16 kHz and the sample store, as multiples of real time.

#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioFileTranscriptionJob.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace murmelo;

namespace {

constexpr double seconds = 60;

void BM_FileTranscriptionJob(benchmark::State &state, const char *extension)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("source.wav"));
    {
        auto file = AudioFile::createForWriting(wav, {AudioFileContainer::wav, 44100, 2});
        std::vector<float> samples(size_t(seconds * 44100) * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.3 * std::sin(double(i / 2) * 0.05));
        if (!file || !file->writeFrames(samples.data(), qint64(samples.size() / 2)) || !file->close()) {
            state.SkipWithError("cannot write the source file");
            return;
        }
    }
    QString path = wav;
    if (QString::fromLatin1(extension) != QStringLiteral("wav")) {
        path = folder.filePath(QStringLiteral("source.") + QString::fromLatin1(extension));
        if (QProcess::execute(QStringLiteral("ffmpeg"),
                {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                    QStringLiteral("-i"), wav, path})
            != 0) {
            state.SkipWithError("ffmpeg is missing");
            return;
        }
    }
    const NeuralAudioFileTranscriptionJob job(path, 16000);
    for (auto _ : state) {
        auto output = job.run();
        if (!output) {
            state.SkipWithError("the job failed");
            return;
        }
        benchmark::DoNotOptimize(output->totalFramesRead);
    }
    // Seconds of audio per second of wall time (the sample store writes to disk):
    // at least 100 is the target.
    state.counters["realTimeFactor"]
        = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_FileTranscriptionJob, wav, "wav")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileTranscriptionJob, m4a, "m4a")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileTranscriptionJob, mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
