#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"
#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioModelValidator.h"

#include <mutex>

namespace murmelo {

// The on-device speech engine over sherpa-onnx's C library. Model folders pass the
// validator before the first load; recognisers decode on fresh streams.
class SherpaOnnxEngine : public NeuralAudioEngine {
public:
    explicit SherpaOnnxEngine(QString checkProgram = NeuralAudioModelValidator::defaultCheckProgram());

    bool modelsPresent(const NeuralAudioModelSpec &spec, const QString &folder) override;
    Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioEngineErrorKind> loadRecognizer(
        const NeuralAudioModelSpec &spec, const QString &folder,
        const NeuralAudioRecognizerOptions &options) override;
    Result<void, NeuralAudioEngineErrorKind> probeDecoderStateAllocation(int layers, int hidden) override;

    int checkProgramRuns() const;
    // The library's version string ("1.13.8").
    static QString libraryVersion();
    // Writes "<piece>\t<score>" lines for every token but the blank, from the model's
    // tokens file, atomically beside it; returns the path or why not.
    static Result<QString, NeuralAudioEngineErrorKind> ensureBpeVocab(
        const NeuralAudioModelSpec &spec, const QString &folder);

private:
    mutable std::mutex m_mutex; // the validator's memory, when two threads load at once
    NeuralAudioModelValidator m_validator;
};

} // namespace murmelo
