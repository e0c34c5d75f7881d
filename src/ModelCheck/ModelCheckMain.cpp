// murmelo-model-check: loads one model folder with the speech engine and decodes one
// second of silence, then exits 0. The engine ends its process on some broken model
// files, so the application runs this program once per folder before loading it
// itself. Arguments: see NeuralAudioModelValidator::checkArguments.

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioModelValidator.h"
#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxRecognizerConfig.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto parsed = murmelo::NeuralAudioModelValidator::parseCheckArguments(app.arguments().mid(1));
    if (!parsed) {
        std::fputs(
            "usage: murmelo-model-check <transducer|ctc|paraformer> <model-type> <folder> <role>=<file>...\n",
            stderr);
        return 64;
    }
    const auto &[spec, folder] = *parsed;
    const murmelo::SherpaOnnxRecognizerConfig config(spec, folder, {});
    const SherpaOnnxOfflineRecognizer *recognizer = SherpaOnnxCreateOfflineRecognizer(config.get());
    if (!recognizer) {
        std::fputs("the engine refused the model configuration\n", stderr);
        return 2;
    }
    const SherpaOnnxOfflineStream *stream = SherpaOnnxCreateOfflineStream(recognizer);
    const std::vector<float> silence(16000, 0.0f);
    SherpaOnnxAcceptWaveformOffline(stream, 16000, silence.data(), int32_t(silence.size()));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    SherpaOnnxDestroyOfflineRecognizerResult(SherpaOnnxGetOfflineStreamResult(stream));
    SherpaOnnxDestroyOfflineStream(stream);
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
    return 0;
}
