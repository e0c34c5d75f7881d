#include "Services/Transcription/TranscriptionBackend.h"

namespace murmelo {

QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> TranscriptionBackend::transcribeFile(
    QString fileURL, std::optional<QString> languageHint, TranscriptionDictionary dictionary)
{
    RecordingArtifact artifact {std::move(fileURL), 0};
    co_return co_await transcribe(std::move(artifact), std::move(languageHint), std::move(dictionary));
}

QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> TranscriptionBackend::transcribe(
    RecordingArtifact artifact, std::optional<QString> languageHint, TranscriptionDictionary dictionary)
{
    QCoro::Task<AsyncMutex::Guard> locking = m_engineLock.lock();
    AsyncMutex::Guard guard = co_await std::move(locking);
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> work
        = transcribeUnlocked(std::move(artifact), std::move(languageHint), std::move(dictionary));
    co_return co_await std::move(work);
}

QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>>
TranscriptionBackend::transcribeCompletedSession(CompletedRecordingSession session,
    std::optional<QString> languageHint, TranscriptionDictionary dictionary)
{
    QCoro::Task<AsyncMutex::Guard> locking = m_engineLock.lock();
    AsyncMutex::Guard guard = co_await std::move(locking);
    QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>> work
        = transcribeCompletedSessionUnlocked(
            std::move(session), std::move(languageHint), std::move(dictionary));
    co_return co_await std::move(work);
}

QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>>
MeetingAwareTranscriptionBackend::transcribeMeetingAudio(RecordingArtifact artifact,
    std::optional<QString> languageHint, TranscriptionDictionary dictionary, SpeechDiarizationOptions options)
{
    QCoro::Task<AsyncMutex::Guard> locking = meetingEngineLock().lock();
    AsyncMutex::Guard guard = co_await std::move(locking);
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> work = transcribeMeetingAudioUnlocked(
        std::move(artifact), std::move(languageHint), std::move(dictionary), std::move(options));
    co_return co_await std::move(work);
}

} // namespace murmelo
