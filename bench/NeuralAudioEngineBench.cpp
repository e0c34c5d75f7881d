// The on-device engine on a tiny generated model: the cost of the library's own
// feature extraction, streams and decoding around a model that does almost no work.

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace murmelo;

namespace {

void BM_TinyTransducerFiveSeconds(benchmark::State &state)
{
    QTemporaryDir models;
    const QString folder = models.filePath(QStringLiteral("tdt"));
    QProcess generator;
    generator.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(
             MURMELO_SOURCE_DIR "/tests/Services/Transcription/NeuralAudio/models/make_tiny_models.py"),
            folder, QStringLiteral("tdt")});
    if (!generator.waitForFinished(60'000) || generator.exitCode() != 0) {
        state.SkipWithError("make_tiny_models.py failed (python3-onnx missing?)");
        return;
    }
    using Role = NeuralAudioModelFileRole;
    NeuralAudioModelSpec spec
        = NeuralAudioModelCatalog::unpinned(NeuralAudioModelCatalog::spec(SpeechModelSelection::englishOnly));
    spec.files = {{Role::encoder, QStringLiteral("encoder.onnx"), std::nullopt, {}},
        {Role::decoder, QStringLiteral("decoder.onnx"), std::nullopt, {}},
        {Role::joiner, QStringLiteral("joiner.onnx"), std::nullopt, {}},
        {Role::tokens, QStringLiteral("tokens.txt"), std::nullopt, {}}};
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

} // namespace
