#pragma once

#include "Services/Transcription/UnavailableSpeechEngine.h"

namespace murmelo {

// The on-device engine slot until the real adapter is built: idle, never
// initialised, and every transcription fails with transcriptionFailed.
class UnavailableNeuralAudioEngine final : public UnavailableSpeechEngine<NeuralAudioSpeechEngine> {
public:
    QString engineName() const override { return QStringLiteral("NeuralAudio"); }
    QCoro::Task<void> unloadModels(QString) override { co_return; }
};

} // namespace murmelo
