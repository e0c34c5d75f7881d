#pragma once

#include "Services/Transcription/TranscriptionBackend.h"

namespace murmelo {

// The backend of an engine this build does not have yet: it declares no
// capability and every transcription fails with transcriptionFailed.
class UnavailableTranscriptionBackend final : public TranscriptionBackend {
public:
    UnavailableTranscriptionBackend(QString backendID, AsyncMutex &engineLock)
        : TranscriptionBackend(engineLock)
        , m_backendID(std::move(backendID))
    {
    }

    QString backendID() const override { return m_backendID; }
    TranscriptionBackendCapabilities capabilities() const override { return {}; }
    QCoro::Task<void> prewarm() override { co_return; }
    void discardAccumulatedAudio() override { }

protected:
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeUnlocked(
        RecordingArtifact, std::optional<QString>, TranscriptionDictionary) override
    {
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    }
    QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>> transcribeCompletedSessionUnlocked(
        CompletedRecordingSession, std::optional<QString>, TranscriptionDictionary) override
    {
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    }

private:
    QString m_backendID;
};

} // namespace murmelo
