#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorker.h"

namespace murmelo {

NeuralAudioASRWorker::NeuralAudioASRWorker(SpeechModelSelection selection, NeuralAudioEngine &engine,
    NeuralAudioASRWorkerCore::FolderLookup folderFor, NeuralAudioASRWorkerCore::EventRecorder recordEvent)
    : m_core(selection, engine, std::move(folderFor), std::move(recordEvent))
    , m_executor(QStringLiteral("NeuralAudioASRWorker"))
{
}

NeuralAudioASRWorker::~NeuralAudioASRWorker()
{
    m_executor.drain();
}

QCoro::Task<void> NeuralAudioASRWorker::updateDictionaryTerms(QStringList terms)
{
    // Named lambdas and tasks: GCC 12 frees a temporary passed to a coroutine twice.
    auto work = [this, terms] { m_core.updateDictionaryTerms(terms); };
    auto task = m_executor.run(std::move(work));
    co_await task;
}

QCoro::Task<void> NeuralAudioASRWorker::reset()
{
    auto work = [this] { m_core.reset(); };
    auto task = m_executor.run(std::move(work));
    co_await task;
}

QCoro::Task<bool> NeuralAudioASRWorker::hasLoadedModels()
{
    auto work = [this] { return m_core.hasLoadedModels(); };
    auto task = m_executor.run(std::move(work));
    co_return co_await task;
}

QCoro::Task<bool> NeuralAudioASRWorker::isDictionaryReady()
{
    auto work = [this] { return m_core.isDictionaryReady(); };
    auto task = m_executor.run(std::move(work));
    co_return co_await task;
}

QCoro::Task<NeuralAudioASRWorker::LoadResult> NeuralAudioASRWorker::loadModels()
{
    if (!m_loadInFlight || m_loadInFlight->isFinished()) {
        auto work = [this] { return m_core.loadModels(); };
        m_loadInFlight = m_executor.submit(std::move(work));
    }
    QFuture<LoadResult> load = *m_loadInFlight;
    co_return co_await load;
}

QCoro::Task<NeuralAudioASRWorker::BatchResult> NeuralAudioASRWorker::transcribeBatch(
    std::vector<float> samples, std::optional<QString> languageHint)
{
    auto work = [this, samples, languageHint] { return m_core.transcribeBatch(samples, languageHint); };
    auto task = m_executor.run(std::move(work));
    co_return co_await task;
}

} // namespace murmelo
