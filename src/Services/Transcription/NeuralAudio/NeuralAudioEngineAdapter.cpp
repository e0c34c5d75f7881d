#include "Services/Transcription/NeuralAudio/NeuralAudioEngineAdapter.h"

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"

namespace murmelo {

NeuralAudioEngineAdapter::NeuralAudioEngineAdapter(std::shared_ptr<NeuralAudioEngine> engine,
    SpeechModelSelection selection, NeuralAudioProcessor::Services services)
    : m_engine(std::move(engine))
    , m_processor(std::make_unique<NeuralAudioProcessor>(selection, *m_engine, std::move(services)))
{
    // The processor lives and dies with the adapter, so these callbacks never outlive it.
    m_stateSubscription
        = m_processor->state.subscribe([this](const SpeechEngineState &state) { setState(state); });
    m_initializedSubscription = m_processor->isInitialized.subscribe(
        [this](const bool &initialized) { setInitialized(initialized); });
    m_textSubscription = m_processor->currentTranscription.subscribe(
        [this](const QString &text) { setCurrentTranscription(text); });
}

std::shared_ptr<NeuralAudioEngineAdapter> NeuralAudioEngineAdapter::makeDefault(
    SpeechModelSelection selection)
{
    return std::make_shared<NeuralAudioEngineAdapter>(std::make_shared<SherpaOnnxEngine>(), selection);
}

std::optional<SpeechTranscriptionResult> NeuralAudioEngineAdapter::speechTranscriptionResult(
    const std::optional<NeuralAudioRecognitionResult> &result)
{
    if (!result)
        return std::nullopt;
    SpeechTranscriptionResult converted;
    converted.text = result->text;
    converted.duration = result->duration;
    if (result->tokenTimings) {
        QList<SpeechTokenTiming> timings;
        timings.reserve(qsizetype(result->tokenTimings->size()));
        for (const NeuralAudioTokenTiming &timing : *result->tokenTimings)
            timings.append(SpeechTokenTiming {timing.token, timing.start, timing.end});
        converted.tokenTimings = timings;
    }
    converted.dictionaryDetectedTermsCount = result->ctcDetectedTerms ? result->ctcDetectedTerms->size() : 0;
    converted.dictionaryAppliedTermsCount = result->ctcAppliedTerms ? result->ctcAppliedTerms->size() : 0;
    return converted;
}

bool NeuralAudioEngineAdapter::didDiscardShortLowConfidenceResult() const
{
    return m_processor->didDiscardShortLowConfidenceResult.value();
}

std::optional<double> NeuralAudioEngineAdapter::lastASRConfidence() const
{
    return m_processor->lastASRConfidence.value();
}

std::optional<double> NeuralAudioEngineAdapter::lastASRDurationSeconds() const
{
    return m_processor->lastASRDurationSeconds.value();
}

AudioPipelinePreparationState NeuralAudioEngineAdapter::audioPipelinePreparationState() const
{
    return m_processor->audioPipelinePreparationState.value();
}

SpeechRecognitionEngine::PreparationSubscription
NeuralAudioEngineAdapter::subscribeAudioPipelinePreparationState(
    std::function<void(const AudioPipelinePreparationState &)> callback)
{
    return m_processor->audioPipelinePreparationState.subscribe(std::move(callback));
}

QCoro::Task<void> NeuralAudioEngineAdapter::applySpeechModelSelection(SpeechModelSelection selection)
{
    auto awaited1 = m_processor->applySpeechModelSelection(selection);
    co_await std::move(awaited1);
}

QCoro::Task<void> NeuralAudioEngineAdapter::applyDictionaryTerms(QStringList terms)
{
    auto awaited2 = m_processor->prepareAudioPipeline(std::move(terms));
    co_await std::move(awaited2);
}

QCoro::Task<void> NeuralAudioEngineAdapter::prepareAudioPipeline(QStringList dictionaryLines)
{
    auto awaited3 = m_processor->prepareAudioPipeline(std::move(dictionaryLines));
    co_await std::move(awaited3);
}

QCoro::Task<void> NeuralAudioEngineAdapter::prepareAudioPipeline(
    SpeechModelSelection selection, QStringList dictionaryTerms)
{
    auto awaited4 = m_processor->prepareAudioPipeline(selection, std::move(dictionaryTerms));
    co_await std::move(awaited4);
}

QCoro::Task<void> NeuralAudioEngineAdapter::prewarmModels()
{
    auto awaited5 = m_processor->prewarmModels();
    co_await std::move(awaited5);
}

QCoro::Task<void> NeuralAudioEngineAdapter::unloadModels(QString reason)
{
    auto awaited6 = m_processor->unloadModels(std::move(reason));
    co_await std::move(awaited6);
}

QCoro::Task<QString> NeuralAudioEngineAdapter::transcribeFileText(QString fileURL)
{
    auto awaited7 = m_processor->transcribeFileText(std::move(fileURL));
    co_return co_await std::move(awaited7);
}

QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>>
NeuralAudioEngineAdapter::transcribeFileDetailed(QString fileURL)
{
    auto awaited8 = transcribeFile(std::move(fileURL), std::nullopt);
    const OptionalResult outcome = co_await std::move(awaited8);
    if (!outcome)
        co_return tl::unexpected(outcome.error());
    if (!*outcome)
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    co_return **outcome;
}

QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>>
NeuralAudioEngineAdapter::transcribeFile(QString fileURL)
{
    auto awaited9 = m_processor->transcribeFile(std::move(fileURL));
    const auto recognised = co_await std::move(awaited9);
    const auto result = speechTranscriptionResult(recognised);
    if (!result)
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    co_return *result;
}

QCoro::Task<LocalNeuralAudioTranscriptionEngine::OptionalResult> NeuralAudioEngineAdapter::transcribeFile(
    QString fileURL, std::optional<QString> languageHint)
{
    auto awaited10 = m_processor->transcribeFileDetailed(std::move(fileURL), std::move(languageHint));
    const auto outcome = co_await std::move(awaited10);
    if (!outcome)
        co_return tl::unexpected(outcome.error());
    co_return speechTranscriptionResult(*outcome);
}

QCoro::Task<LocalNeuralAudioTranscriptionEngine::OptionalResult>
NeuralAudioEngineAdapter::transcribeSessionSegments(
    QStringList segmentURLs, std::optional<QString> languageHint)
{
    auto awaited11 = m_processor->transcribeSessionSegments(std::move(segmentURLs), std::move(languageHint));
    const auto outcome = co_await std::move(awaited11);
    if (!outcome)
        co_return tl::unexpected(outcome.error());
    co_return speechTranscriptionResult(*outcome);
}

QCoro::Task<tl::expected<NeuralAudioSessionArchiveTranscription, NeuralAudioSessionArchiveTranscriptionError>>
NeuralAudioEngineAdapter::transcribeSessionArchive(
    QStringList segmentURLs, QString archiveURL, std::optional<QString> languageHint)
{
    auto awaited12 = m_processor->transcribeSessionSegmentsViaArchive(
        std::move(segmentURLs), std::move(archiveURL), std::move(languageHint));
    const auto outcome = co_await std::move(awaited12);
    if (!outcome)
        co_return tl::unexpected(outcome.error());
    co_return NeuralAudioSessionArchiveTranscription {speechTranscriptionResult(outcome->result),
        outcome->archiveDuration, outcome->archiveBuildMs, outcome->asrMs};
}

} // namespace murmelo
