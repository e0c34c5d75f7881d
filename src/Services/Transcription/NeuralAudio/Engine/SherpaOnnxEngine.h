#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"
#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioModelValidator.h"

#include <mutex>

namespace murmelo {

// The on-device speech engine over sherpa-onnx's C library. Model folders pass the
// validator before the first load; recognisers decode on fresh streams.
class SherpaOnnxEngine : public NeuralAudioEngine {
public:
    explicit SherpaOnnxEngine(QString checkProgram = NeuralAudioModelValidator::defaultCheckProgram(),
        QString voiceActivityModel = defaultVoiceActivityModel());

    bool modelsPresent(const NeuralAudioModelSpec &spec, const QString &folder) override;
    Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioEngineErrorKind> loadRecognizer(
        const NeuralAudioModelSpec &spec, const QString &folder,
        const NeuralAudioRecognizerOptions &options) override;
    Result<void, NeuralAudioEngineErrorKind> probeDecoderStateAllocation(int layers, int hidden) override;
    // Silero VAD; the model file is used only while it has the pinned digest (the
    // library ends the process on a file that is not a model).
    Result<std::vector<NeuralAudioSpeechSpan>, NeuralAudioEngineErrorKind> detectSpeech(
        std::span<const float> samples) override;

    // share/murmelo/silero_vad_v5.onnx beside the program's bin folder.
    static QString defaultVoiceActivityModel();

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
    QString m_voiceActivityModel;
    QString m_checkedVoiceActivitySignature; // size and time of the file that passed
};

} // namespace murmelo
