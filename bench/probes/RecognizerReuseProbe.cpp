// Measures the two ways of getting a hotword (beam search) recogniser for the keyword
// pass on a tiny generated transducer: loading a second recogniser of the same folder,
// or switching the loaded greedy one with SherpaOnnxOfflineRecognizerSetConfig. A
// hotword stream on a recogniser that still decodes greedily ends the process, so that
// case runs in a child (this program started again with "hotwords-after-set-config").
//
// Usage: murmelo-recognizer-reuse-probe [repetitions]

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"
#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxRecognizerConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace murmelo;

namespace {

constexpr float hotwordScore = 2.0f;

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

std::vector<float> samples(double seconds)
{
    std::vector<float> out(size_t(seconds * 16000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(0.3 * std::sin(double(i) * 0.05) * std::sin(double(i) * 0.0007));
    return out;
}

QByteArray decode(const SherpaOnnxOfflineRecognizer *recognizer, const std::vector<float> &audio,
    const char *hotwords = nullptr)
{
    const SherpaOnnxOfflineStream *stream = hotwords
        ? SherpaOnnxCreateOfflineStreamWithHotwords(recognizer, hotwords)
        : SherpaOnnxCreateOfflineStream(recognizer);
    SherpaOnnxAcceptWaveformOffline(stream, 16000, audio.data(), int32_t(audio.size()));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    const SherpaOnnxOfflineRecognizerResult *result = SherpaOnnxGetOfflineStreamResult(stream);
    QByteArray text = result && result->text ? QByteArray(result->text) : QByteArray();
    SherpaOnnxDestroyOfflineRecognizerResult(result);
    SherpaOnnxDestroyOfflineStream(stream);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int hotwordsAfterSetConfig(const QString &folder)
{
    const NeuralAudioModelSpec spec = tinySpec();
    const QString vocab = QDir(folder).filePath(QStringLiteral("bpe.vocab"));
    const SherpaOnnxRecognizerConfig greedy(spec, folder, {});
    const SherpaOnnxRecognizerConfig beam(
        spec, folder, {NeuralAudioDecoding::hotwordBeamSearch, hotwordScore}, vocab);
    const SherpaOnnxOfflineRecognizer *recognizer = SherpaOnnxCreateOfflineRecognizer(greedy.get());
    SherpaOnnxOfflineRecognizerSetConfig(recognizer, beam.get());
    const QByteArray text = decode(recognizer, samples(3), "SHERPA");
    std::printf("hotword decode after SetConfig returned: %s\n", text.constData());
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("hotwords-after-set-config"))
        return hotwordsAfterSetConfig(args[2]);
    const int repetitions = args.size() >= 2 ? std::max(1, args[1].toInt()) : 20;

    QTemporaryDir models;
    const QString folder = models.filePath(QStringLiteral("tdt"));
    QProcess generator;
    generator.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(
             MURMELO_SOURCE_DIR "/tests/Services/Transcription/NeuralAudio/models/make_tiny_models.py"),
            folder, QStringLiteral("tdt")});
    if (!generator.waitForFinished(60'000) || generator.exitCode() != 0) {
        std::fputs("make_tiny_models.py failed (python3-onnx missing?)\n", stderr);
        return 1;
    }
    const NeuralAudioModelSpec spec = tinySpec();
    // Validates the folder in the check program and writes bpe.vocab.
    SherpaOnnxEngine engine(QCoreApplication::applicationDirPath() + QStringLiteral("/murmelo-model-check"));
    if (!engine.loadRecognizer(spec, folder, {NeuralAudioDecoding::hotwordBeamSearch, hotwordScore})) {
        std::fputs("the tiny model did not load\n", stderr);
        return 1;
    }
    const QString vocab = QDir(folder).filePath(QStringLiteral("bpe.vocab"));
    const SherpaOnnxRecognizerConfig greedyConfig(spec, folder, {});
    const SherpaOnnxRecognizerConfig beamConfig(
        spec, folder, {NeuralAudioDecoding::hotwordBeamSearch, hotwordScore}, vocab);
    const std::vector<float> audio = samples(5);

    std::vector<double> loadMs, setConfigUs, greedyDecodeMs, beamDecodeMs, beamHotwordDecodeMs;
    QByteArray greedyText, beamText, beamHotwordText, switchedText;
    const SherpaOnnxOfflineRecognizer *greedy = SherpaOnnxCreateOfflineRecognizer(greedyConfig.get());
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        const SherpaOnnxOfflineRecognizer *beam = SherpaOnnxCreateOfflineRecognizer(beamConfig.get());
        loadMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        beamText = decode(beam, audio);
        beamDecodeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        beamHotwordText = decode(beam, audio, "SHERPA");
        beamHotwordDecodeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        SherpaOnnxDestroyOfflineRecognizer(beam);

        timer.restart();
        greedyText = decode(greedy, audio);
        greedyDecodeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        SherpaOnnxOfflineRecognizerSetConfig(greedy, beamConfig.get());
        SherpaOnnxOfflineRecognizerSetConfig(greedy, greedyConfig.get());
        setConfigUs.push_back(double(timer.nsecsElapsed()) / 2e3);
    }
    SherpaOnnxOfflineRecognizerSetConfig(greedy, beamConfig.get());
    switchedText = decode(greedy, audio);
    SherpaOnnxDestroyOfflineRecognizer(greedy);

    // How far the bonus moves the tiny model's text toward one term.
    std::printf("hotword score sweep (occurrences of SHERPA in the text, plain stream first):");
    for (const float score : {1.5f, 2.0f, 5.0f, 10.0f, 20.0f}) {
        const SherpaOnnxRecognizerConfig config(
            spec, folder, {NeuralAudioDecoding::hotwordBeamSearch, score}, vocab);
        const SherpaOnnxOfflineRecognizer *beam = SherpaOnnxCreateOfflineRecognizer(config.get());
        std::printf(" %.1f: %lld/%lld;", double(score), decode(beam, audio).count("SHERPA"),
            decode(beam, audio, "SHERPA").count("SHERPA"));
        SherpaOnnxDestroyOfflineRecognizer(beam);
    }
    std::printf("\n");

    QProcess child;
    child.start(
        QCoreApplication::applicationFilePath(), {QStringLiteral("hotwords-after-set-config"), folder});
    child.waitForFinished(60'000);
    const bool childSurvived = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;

    std::printf("repetitions: %d (medians; 5 s of audio)\n", repetitions);
    std::printf("second recogniser load (beam search, hotwords): %.2f ms\n", median(loadMs));
    std::printf("SetConfig, one switch:                          %.1f us\n", median(setConfigUs));
    std::printf("greedy decode:                                  %.2f ms\n", median(greedyDecodeMs));
    std::printf("beam decode, plain stream:                      %.2f ms\n", median(beamDecodeMs));
    std::printf("beam decode, hotword stream:                    %.2f ms\n", median(beamHotwordDecodeMs));
    std::printf("greedy text == beam text: %s\n", greedyText == beamText ? "yes" : "no");
    std::printf("text after SetConfig to beam == greedy text: %s, == beam text: %s\n",
        switchedText == greedyText ? "yes" : "no", switchedText == beamText ? "yes" : "no");
    std::printf("hotword stream after SetConfig: %s (exit status %d, code %d)\n",
        childSurvived ? "survived" : "ended the process", int(child.exitStatus()), child.exitCode());
    std::fputs(child.readAllStandardError().right(300).constData(), stdout);
    return 0;
}
