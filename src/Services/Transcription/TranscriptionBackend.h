#pragma once

#include "Services/Transcription/CompletedRecordingSession.h"
#include "Services/Transcription/CompletedSessionTranscription.h"
#include "Services/Transcription/RecordingArtifact.h"
#include "Services/Transcription/SpeechDiarizationOptions.h"
#include "Services/Transcription/SpeechTranscriptionResult.h"
#include "Services/Transcription/TranscriptionBackendCapabilities.h"
#include "Services/Transcription/TranscriptionFailure.h"
#include "Settings/DictionaryVocabularyEntry.h"
#include "Support/Async/AsyncMutex.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

template <typename T> using TranscriptionOutcome = tl::expected<T, TranscriptionFailure>;
using TranscriptionDictionary = QList<DictionaryVocabularyEntry>;

// A local backend that turns recorded audio into a SpeechTranscriptionResult. One
// engine keeps one store of samples and one loaded model, so every transcription
// through any backend of one engine holds that engine's lock for the whole call:
// requests run one at a time, in arrival order, and dictation and file work never
// mix audio. Implementations provide the *Unlocked operations. GUI thread.
class TranscriptionBackend {
public:
    explicit TranscriptionBackend(AsyncMutex &engineLock)
        : m_engineLock(engineLock)
    {
    }
    TranscriptionBackend(const TranscriptionBackend &) = delete;
    TranscriptionBackend &operator=(const TranscriptionBackend &) = delete;
    virtual ~TranscriptionBackend() = default;

    // The stored value of the matching backend selection ("local_neural_audio", ...).
    virtual QString backendID() const = 0;
    virtual TranscriptionBackendCapabilities capabilities() const = 0;
    virtual QCoro::Task<void> prewarm() = 0;
    // Drops samples the engine accumulated from live recording.
    virtual void discardAccumulatedAudio() = 0;

    // transcribe() on an artifact of that file with duration 0.
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeFile(
        QString fileURL, std::optional<QString> languageHint, TranscriptionDictionary dictionary);
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribe(
        RecordingArtifact artifact, std::optional<QString> languageHint, TranscriptionDictionary dictionary);
    QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>> transcribeCompletedSession(
        CompletedRecordingSession session, std::optional<QString> languageHint,
        TranscriptionDictionary dictionary);

    AsyncMutex &engineLock() const { return m_engineLock; }

protected:
    virtual QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeUnlocked(
        RecordingArtifact artifact, std::optional<QString> languageHint, TranscriptionDictionary dictionary)
        = 0;
    virtual QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>>
    transcribeCompletedSessionUnlocked(CompletedRecordingSession session, std::optional<QString> languageHint,
        TranscriptionDictionary dictionary)
        = 0;

private:
    AsyncMutex &m_engineLock;
};

// Offered by a backend besides TranscriptionBackend (found with dynamic_cast): a
// meeting track with speaker turns. Runs under the same engine lock.
class MeetingAwareTranscriptionBackend {
public:
    virtual ~MeetingAwareTranscriptionBackend() = default;

    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeMeetingAudio(
        RecordingArtifact artifact, std::optional<QString> languageHint, TranscriptionDictionary dictionary,
        SpeechDiarizationOptions options);

protected:
    virtual AsyncMutex &meetingEngineLock() const = 0;
    virtual QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeMeetingAudioUnlocked(
        RecordingArtifact artifact, std::optional<QString> languageHint, TranscriptionDictionary dictionary,
        SpeechDiarizationOptions options)
        = 0;
};

} // namespace murmelo
