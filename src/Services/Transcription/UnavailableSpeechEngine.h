#pragma once

#include "Services/Transcription/SpeechRecognitionEngine.h"

namespace murmelo {

// The interface members of an engine that cannot transcribe: nothing to load, and
// every transcription fails with transcriptionFailed. `Engine` is NeuralAudioSpeechEngine
// or WhisperRuntimeEngine; the concrete class adds the engine's own operations.
template <typename Engine> class UnavailableSpeechEngine : public Engine {
public:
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
    void resetTranscriptionSession() override { this->setCurrentTranscription({}); }
};

} // namespace murmelo
