#pragma once

#include "Services/Transcription/SpeechRecognitionEngine.h"

namespace murmelo {

// The on-device engine slot until the real adapter is built: idle, never
// initialised, and every transcription fails with transcriptionFailed.
class UnavailableNeuralAudioEngine final : public NeuralAudioEngine {
public:
    QString engineName() const override { return QStringLiteral("NeuralAudio"); }
    QCoro::Task<void> applySpeechModelSelection(SpeechModelSelection) override { co_return; }
    QCoro::Task<void> prewarmModels() override { co_return; }
    QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> transcribeFileDetailed(
        QString) override
    {
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    }
    QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> transcribeFile(
        QString) override
    {
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    }
    void resetTranscriptionSession() override { }
    QCoro::Task<void> unloadModels(QString) override { co_return; }
};

} // namespace murmelo
