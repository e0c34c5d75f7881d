// The on-device engine on a tiny generated model: the cost of the library's own
// feature extraction, streams and decoding around a model that does almost no work.

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorkerCore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace murmelo;

namespace {

bool makeTinyModel(benchmark::State &state, const QString &folder)
{
    QProcess generator;
    generator.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(
             MURMELO_SOURCE_DIR "/tests/Services/Transcription/NeuralAudio/models/make_tiny_models.py"),
            folder, QStringLiteral("tdt")});
    if (!generator.waitForFinished(60'000) || generator.exitCode() != 0) {
        state.SkipWithError("make_tiny_models.py failed (python3-onnx missing?)");
        return false;
    }
    return true;
}

NeuralAudioModelSpec tinySpec()
{
    using Role = NeuralAudioModelFileRole;
    NeuralAudioModelSpec spec
        = NeuralAudioModelCatalog::unpinned(NeuralAudioModelCatalog::spec(SpeechModelSelection::englishOnly));
    spec.files = {{Role::encoder, QStringLiteral("encoder.onnx"), std::nullopt, {}},
        {Role::decoder, QStringLiteral("decoder.onnx"), std::nullopt, {}},
        {Role::joiner, QStringLiteral("joiner.onnx"), std::nullopt, {}},
        {Role::tokens, QStringLiteral("tokens.txt"), std::nullopt, {}}};
    return spec;
}

void BM_TinyTransducerFiveSeconds(benchmark::State &state)
{
    QTemporaryDir models;
    const QString folder = models.filePath(QStringLiteral("tdt"));
    if (!makeTinyModel(state, folder))
        return;
    const NeuralAudioModelSpec spec = tinySpec();
    SherpaOnnxEngine engine(QStringLiteral(MURMELO_BINARY_DIR "/bin/murmelo-model-check"));
    auto recognizer = engine.loadRecognizer(spec, folder, {});
    if (!recognizer) {
        state.SkipWithError("tiny model did not load");
        return;
    }
    std::vector<float> samples(5 * 16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.3 * std::sin(double(i) * 0.05));
    for (auto _ : state)
        benchmark::DoNotOptimize((*recognizer)->recognize(samples, std::nullopt, {}));
}
BENCHMARK(BM_TinyTransducerFiveSeconds)->Unit(benchmark::kMillisecond);

// What model installation and the first load pay: a recogniser loaded and one second of
// silence decoded. The folder's check in the child program runs once, before the loop
// (it is remembered per folder), so it is timed separately by the first load.
void BM_TinyTransducerWarmUp(benchmark::State &state)
{
    QTemporaryDir models;
    const QString folder = models.filePath(QStringLiteral("tdt"));
    if (!makeTinyModel(state, folder))
        return;
    const NeuralAudioModelSpec spec = tinySpec();
    SherpaOnnxEngine engine(QStringLiteral(MURMELO_BINARY_DIR "/bin/murmelo-model-check"));
    QElapsedTimer firstLoad;
    firstLoad.start();
    if (!NeuralAudioASRWorkerCore::warmUpModels(engine, spec, folder)) {
        state.SkipWithError("tiny model did not load");
        return;
    }
    state.counters["firstWithCheckMs"] = double(firstLoad.nsecsElapsed()) / 1e6;
    for (auto _ : state)
        benchmark::DoNotOptimize(NeuralAudioASRWorkerCore::warmUpModels(engine, spec, folder));
}
BENCHMARK(BM_TinyTransducerWarmUp)->Unit(benchmark::kMillisecond);

} // namespace
