#pragma once

#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorkerCore.h"
#include "Support/Async/SerialExecutor.h"

#include <QFuture>

#include <optional>
#include <vector>

namespace murmelo {

// The on-device recognition worker: its state (NeuralAudioASRWorkerCore) lives on a
// thread of its own, so loading, warm-up and recognition never block the caller, and
// its operations run one at a time in the order they were called. The owner calls it
// from one thread and awaits the results there.
class NeuralAudioASRWorker {
public:
    using LoadResult = Result<void, NeuralAudioWorkerErrorKind>;
    using BatchResult = Result<NeuralAudioBatchTranscriptionOutput, NeuralAudioWorkerErrorKind>;

    NeuralAudioASRWorker(SpeechModelSelection selection, NeuralAudioEngine &engine,
        NeuralAudioASRWorkerCore::FolderLookup folderFor,
        NeuralAudioASRWorkerCore::EventRecorder recordEvent = {});
    ~NeuralAudioASRWorker(); // finishes what is queued

    NeuralAudioASRWorker(const NeuralAudioASRWorker &) = delete;
    NeuralAudioASRWorker &operator=(const NeuralAudioASRWorker &) = delete;

    SpeechModelSelection selection() const { return m_core.selection(); }
    // Takes effect at once, also for a load in progress (it is not stored as warm).
    void updateSelection(SpeechModelSelection selection) { m_core.updateSelection(selection); }

    QCoro::Task<void> updateDictionaryTerms(QStringList terms);
    QCoro::Task<void> reset();
    QCoro::Task<bool> hasLoadedModels();
    QCoro::Task<bool> isDictionaryReady();
    // Calls that overlap a load in progress wait for that load and share its result.
    QCoro::Task<LoadResult> loadModels();
    QCoro::Task<BatchResult> transcribeBatch(std::vector<float> samples, std::optional<QString> languageHint);

    // Installation's warm-up of a newly installed model, on the caller's thread.
    static LoadResult warmUpModels(
        NeuralAudioEngine &engine, const NeuralAudioModelSpec &spec, const QString &folder)
    {
        return NeuralAudioASRWorkerCore::warmUpModels(engine, spec, folder);
    }

private:
    NeuralAudioASRWorkerCore m_core; // touched only on m_executor's thread
    std::optional<QFuture<LoadResult>> m_loadInFlight;
    SerialExecutor m_executor; // declared last: stops before the core goes
};

} // namespace murmelo
