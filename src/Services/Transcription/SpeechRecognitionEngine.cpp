#include "Services/Transcription/SpeechRecognitionEngine.h"

namespace murmelo {

QCoro::Task<void> SpeechRecognitionEngine::applyDictionaryTerms(QStringList)
{
    co_return;
}

QCoro::Task<void> SpeechRecognitionEngine::prepareAudioPipeline(SpeechModelSelection, QStringList)
{
    co_return;
}

QCoro::Task<QString> SpeechRecognitionEngine::transcribeFileText(QString fileURL)
{
    QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> detailed
        = transcribeFileDetailed(std::move(fileURL));
    const auto result = co_await std::move(detailed);
    co_return result ? result->text : QString();
}

} // namespace murmelo
