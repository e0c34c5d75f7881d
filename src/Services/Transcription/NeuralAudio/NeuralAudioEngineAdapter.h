#pragma once

#include "Services/Transcription/LocalNeuralAudioTranscriptionEngine.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioProcessor.h"
#include "Services/Transcription/SpeechRecognitionEngine.h"

#include <memory>

namespace murmelo {

// Puts the on-device processor behind the two engine interfaces: the engine
// manager's SpeechRecognitionEngine and the on-device backend's
// LocalNeuralAudioTranscriptionEngine. Adds no state: it mirrors the processor's
// published values and converts its results. GUI thread.
class NeuralAudioEngineAdapter final : public NeuralAudioSpeechEngine,
                                       public LocalNeuralAudioTranscriptionEngine {
public:
    // `engine` (the speech library) is kept alive as long as the adapter.
    NeuralAudioEngineAdapter(std::shared_ptr<NeuralAudioEngine> engine, SpeechModelSelection selection,
        NeuralAudioProcessor::Services services = {});

    // The adapter of the application: the library engine over the user's model folders.
    static std::shared_ptr<NeuralAudioEngineAdapter> makeDefault(SpeechModelSelection selection);

    NeuralAudioProcessor &processor() { return *m_processor; }

    static std::optional<SpeechTranscriptionResult> speechTranscriptionResult(
        const std::optional<NeuralAudioRecognitionResult> &result);

    // SpeechRecognitionEngine
    QString engineName() const override { return QStringLiteral("NeuralAudio"); }
    bool didDiscardShortLowConfidenceResult() const override;
    std::optional<double> lastASRConfidence() const override;
    std::optional<double> lastASRDurationSeconds() const override;
    AudioPipelinePreparationState audioPipelinePreparationState() const override;
    PreparationSubscription subscribeAudioPipelinePreparationState(
        std::function<void(const AudioPipelinePreparationState &)> callback) override;
    QCoro::Task<void> applySpeechModelSelection(SpeechModelSelection selection) override;
    QCoro::Task<void> applyDictionaryTerms(QStringList terms) override;
    QCoro::Task<void> prepareAudioPipeline(
        SpeechModelSelection selection, QStringList dictionaryTerms) override;
    QCoro::Task<void> prewarmModels() override;
    QCoro::Task<QString> transcribeFileText(QString fileURL) override;
    QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> transcribeFileDetailed(
        QString fileURL) override;
    QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> transcribeFile(
        QString fileURL) override;
    void resetTranscriptionSession() override { cancelRecording(); }
    QCoro::Task<void> unloadModels(QString reason) override;

    // LocalNeuralAudioTranscriptionEngine
    QCoro::Task<void> prepareAudioPipeline(QStringList dictionaryLines) override;
    QCoro::Task<OptionalResult> transcribeFile(QString fileURL, std::optional<QString> languageHint) override;
    QCoro::Task<OptionalResult> transcribeSessionSegments(
        QStringList segmentURLs, std::optional<QString> languageHint) override;
    QCoro::Task<
        tl::expected<NeuralAudioSessionArchiveTranscription, NeuralAudioSessionArchiveTranscriptionError>>
    transcribeSessionArchive(
        QStringList segmentURLs, QString archiveURL, std::optional<QString> languageHint) override;
    void cancelRecording() override { m_processor->cancelRecording(); }
    AsyncMutex &localTranscriptionLock() override { return transcriptionLock(); }

private:
    std::shared_ptr<NeuralAudioEngine> m_engine;
    std::unique_ptr<NeuralAudioProcessor> m_processor;
    ObservableValue<SpeechEngineState>::Subscription m_stateSubscription;
    ObservableValue<bool>::Subscription m_initializedSubscription;
    ObservableValue<QString>::Subscription m_textSubscription;
};

} // namespace murmelo
