#pragma once

#include "Services/Transcription/AudioPipelinePreparationState.h"
#include "Services/Transcription/SpeechEngineState.h"
#include "Services/Transcription/SpeechTranscriptionResult.h"
#include "Services/Transcription/TranscriptionFailure.h"
#include "Settings/SpeechModelSelection.h"
#include "Support/Async/AsyncMutex.h"
#include "Support/ObservableValue.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// A local speech engine as the engine manager and the transcription manager see it.
// Long-lived and shared, never copied. The published values (state, initialised
// flag, current transcription) give subscribers the current value first and then
// every change; engines change them through the protected setters. An engine
// without a pipeline-preparation step keeps the defaults of members 11, 12, 14 and
// 15: always `notRequired`, and nothing to do. GUI thread.
class SpeechRecognitionEngine {
public:
    using StateSubscription = ObservableValue<SpeechEngineState>::Subscription;
    using FlagSubscription = ObservableValue<bool>::Subscription;
    using TextSubscription = ObservableValue<QString>::Subscription;
    using PreparationSubscription = ObservableValue<AudioPipelinePreparationState>::Subscription;

    SpeechRecognitionEngine() = default;
    SpeechRecognitionEngine(const SpeechRecognitionEngine &) = delete;
    SpeechRecognitionEngine &operator=(const SpeechRecognitionEngine &) = delete;
    virtual ~SpeechRecognitionEngine() = default;

    virtual QString engineName() const = 0;
    const SpeechEngineState &state() const { return m_state.value(); }
    bool isInitialized() const { return m_isInitialized.value(); }
    QString statusText() const { return state().statusText(isInitialized()); }
    const QString &currentTranscription() const { return m_currentTranscription.value(); }
    virtual bool didDiscardShortLowConfidenceResult() const { return false; }
    virtual std::optional<double> lastASRConfidence() const { return std::nullopt; }
    virtual std::optional<double> lastASRDurationSeconds() const { return std::nullopt; }

    [[nodiscard]] StateSubscription subscribeState(std::function<void(const SpeechEngineState &)> callback)
    {
        return m_state.subscribe(std::move(callback));
    }
    [[nodiscard]] FlagSubscription subscribeIsInitialized(std::function<void(const bool &)> callback)
    {
        return m_isInitialized.subscribe(std::move(callback));
    }
    [[nodiscard]] TextSubscription subscribeCurrentTranscription(
        std::function<void(const QString &)> callback)
    {
        return m_currentTranscription.subscribe(std::move(callback));
    }

    virtual AudioPipelinePreparationState audioPipelinePreparationState() const
    {
        return AudioPipelinePreparationState::notRequired();
    }
    // The default delivers `notRequired` once and keeps no subscription.
    [[nodiscard]] virtual PreparationSubscription subscribeAudioPipelinePreparationState(
        std::function<void(const AudioPipelinePreparationState &)> callback)
    {
        callback(AudioPipelinePreparationState::notRequired());
        return {};
    }

    virtual QCoro::Task<void> applySpeechModelSelection(SpeechModelSelection selection) = 0;
    virtual QCoro::Task<void> applyDictionaryTerms(QStringList terms);
    virtual QCoro::Task<void> prepareAudioPipeline(
        SpeechModelSelection selection, QStringList dictionaryTerms);
    virtual QCoro::Task<void> prewarmModels() = 0;
    // The text of transcribeFileDetailed(), empty when it fails.
    virtual QCoro::Task<QString> transcribeFileText(QString fileURL);
    virtual QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> transcribeFileDetailed(
        QString fileURL)
        = 0;
    virtual QCoro::Task<tl::expected<SpeechTranscriptionResult, TranscriptionFailure>> transcribeFile(
        QString fileURL)
        = 0;
    virtual void resetTranscriptionSession() = 0;

    // Held for every transcription through this engine, whoever asks for it.
    AsyncMutex &transcriptionLock() { return m_transcriptionLock; }

protected:
    void setState(SpeechEngineState state) { m_state.set(std::move(state)); }
    void setInitialized(bool initialized) { m_isInitialized.set(initialized); }
    void setCurrentTranscription(QString text) { m_currentTranscription.set(std::move(text)); }

private:
    ObservableValue<SpeechEngineState> m_state {SpeechEngineState::make(SpeechEngineState::Kind::idle)};
    ObservableValue<bool> m_isInitialized {false};
    ObservableValue<QString> m_currentTranscription;
    AsyncMutex m_transcriptionLock;
};

// The on-device engine's operations beyond the interface, used by the engine manager.
class NeuralAudioSpeechEngine : public SpeechRecognitionEngine {
public:
    // Unloads the models, drops accumulated audio, resets preparation to `initial` and
    // the state to idle; `reason` is logged.
    virtual QCoro::Task<void> unloadModels(QString reason) = 0;
};

// The Whisper engine's operations beyond the interface, used by the engine manager.
class WhisperRuntimeEngine : public SpeechRecognitionEngine {
public:
    virtual QString modelID() const = 0;
    // Nothing when the id is the current one; otherwise stores it and unloads the host
    // with the reason "model_switch".
    virtual QCoro::Task<void> updateModelID(QString modelID) = 0;
    // Stops the host and returns to idle, not initialised; ignored while an unload runs.
    virtual QCoro::Task<void> unload(QString reason) = 0;
    // Starts an unload with "app_terminate" and returns at once.
    virtual void shutdownForTermination() = 0;
};

} // namespace murmelo
