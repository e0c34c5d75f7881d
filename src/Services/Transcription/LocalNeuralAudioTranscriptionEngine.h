#pragma once

#include "Services/Transcription/NeuralAudio/NeuralAudioSessionArchiveTranscription.h"
#include "Services/Transcription/SpeechTranscriptionResult.h"
#include "Services/Transcription/TranscriptionFailure.h"
#include "Support/Async/AsyncMutex.h"

#include <QStringList>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

using NeuralAudioSessionArchiveTranscription
    = NeuralAudioSessionArchiveTranscriptionOf<SpeechTranscriptionResult>;

// What the on-device backend asks of its engine. The backend holds the engine's
// lock (`localTranscriptionLock()`) around every call. GUI thread.
class LocalNeuralAudioTranscriptionEngine {
public:
    using OptionalResult = tl::expected<std::optional<SpeechTranscriptionResult>, TranscriptionFailure>;

    virtual ~LocalNeuralAudioTranscriptionEngine() = default;

    virtual QCoro::Task<void> prewarmModels() = 0;
    virtual QCoro::Task<void> prepareAudioPipeline(QStringList dictionaryLines) = 0;
    virtual QCoro::Task<OptionalResult> transcribeFile(QString fileURL, std::optional<QString> languageHint)
        = 0;
    virtual QCoro::Task<OptionalResult> transcribeSessionSegments(
        QStringList segmentURLs, std::optional<QString> languageHint)
        = 0;
    // Writes the joined archive at `archiveURL`, then recognises it.
    virtual QCoro::Task<
        tl::expected<NeuralAudioSessionArchiveTranscription, NeuralAudioSessionArchiveTranscriptionError>>
    transcribeSessionArchive(QStringList segmentURLs, QString archiveURL, std::optional<QString> languageHint)
        = 0;
    virtual void cancelRecording() = 0;
    virtual AsyncMutex &localTranscriptionLock() = 0;
};

} // namespace murmelo
