#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioBatchTranscriptionOutput.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioDictionaryRescorer.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioWorkerError.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

// The state of the recognition worker: the recogniser of one speech model selection
// and the user's dictionary terms. Its operations are synchronous and run on one
// thread (NeuralAudioASRWorker's SerialExecutor); updateSelection() may be called
// from any thread, so that a load in progress for an older selection is never stored
// as warm.
class NeuralAudioASRWorkerCore {
public:
    using FolderLookup = std::function<QString(SpeechModelSelection)>;
    using EventRecorder
        = std::function<void(const QString &name, const QList<std::pair<QString, QString>> &fields)>;
    // Told once per failed attempt to configure the dictionary; recognition goes on
    // without boosting until the terms or the selection change.
    using DictionaryFailureReporter = std::function<void(const NeuralAudioDictionaryConfigurationError &)>;

    NeuralAudioASRWorkerCore(SpeechModelSelection selection, NeuralAudioEngine &engine,
        FolderLookup folderFor, EventRecorder recordEvent = {},
        DictionaryFailureReporter reportDictionaryFailure = {});

    SpeechModelSelection selection() const { return m_selection.load(); }
    void updateSelection(SpeechModelSelection selection);
    void reset();
    void updateDictionaryTerms(const QStringList &terms);
    const QStringList &dictionaryTerms() const { return m_dictionaryTerms; }

    bool hasLoadedModels() const;
    bool isDictionaryReady() const;
    bool supportsDictionaryBoosting() const;
    bool inferenceWarmupComplete() const { return m_inferenceWarmupComplete; }
    bool dictionaryNeedsReconfiguration() const { return m_dictionaryNeedsReconfiguration; }

    Result<void, NeuralAudioWorkerErrorKind> loadModels();
    Result<NeuralAudioBatchTranscriptionOutput, NeuralAudioWorkerErrorKind> transcribeBatch(
        std::span<const float> samples, const std::optional<QString> &languageHint);

    // Recognises one second of silence and logs how long it took.
    static Result<void, NeuralAudioWorkerErrorKind> warmUp(NeuralAudioRecognizer &recognizer);
    // Model installation: loads a recogniser of the folder, warms it up and lets it go.
    static Result<void, NeuralAudioWorkerErrorKind> warmUpModels(
        NeuralAudioEngine &engine, const NeuralAudioModelSpec &spec, const QString &folder);
    // The multilingual model's language for a hint; none on other models, for "auto",
    // and for codes the model does not know.
    static std::optional<QString> recognitionLanguage(
        const std::optional<QString> &hint, SpeechModelSelection selection);
    static QStringList uniqued(const QStringList &values);

private:
    struct Loaded {
        SpeechModelSelection selection;
        std::shared_ptr<NeuralAudioRecognizer> recognizer;
    };

    Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioWorkerErrorKind> ensureRecognizer();
    Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioWorkerErrorKind> ensureHotwordRecognizer();
    void configureDictionaryIfNeeded();
    // The greedy transcript checked against the dictionary, and rescored with the
    // keyword pass when some word resembles a term.
    std::pair<NeuralAudioRecognitionResult, std::optional<NeuralAudioDictionaryPerformance>>
    applySeparateRescoring(NeuralAudioRecognitionResult result, std::span<const float> samples);
    // Recognises the samples, in pieces cut at pauses when they are long.
    Result<NeuralAudioRecognitionResult, NeuralAudioEngineErrorKind> recognizeAll(
        NeuralAudioRecognizer &recognizer, std::span<const float> samples,
        const std::optional<QString> &language, const QStringList &hotwords);
    void dropStaleState();

    NeuralAudioEngine &m_engine;
    FolderLookup m_folderFor;
    EventRecorder m_recordEvent;
    DictionaryFailureReporter m_reportDictionaryFailure;
    std::atomic<SpeechModelSelection> m_selection;
    SpeechModelSelection m_stateSelection; // the selection the fields below belong to
    std::shared_ptr<NeuralAudioRecognizer> m_manager;
    std::shared_ptr<NeuralAudioRecognizer> m_hotwordManager;
    QStringList m_dictionaryTerms;
    QStringList m_hotwords;
    QList<NeuralAudioVocabularyTerm> m_vocabulary;
    bool m_dictionaryNeedsReconfiguration = true;
    bool m_inferenceWarmupComplete = false;
};

} // namespace murmelo
