#pragma once

#include "Services/Transcription/SpeechRecognitionEngine.h"
#include "Settings/SpeechEngineSelection.h"
#include "Support/Async/AsyncMutex.h"
#include "Support/ObservableValue.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace murmelo {

// Owns the two local speech engines for the whole run and says which is current.
// Switches run one at a time in the order they were asked for, so when two overlap
// the engine asked for last ends current. It loads, prewarms and prepares nothing.
// Unload reasons: "engine_switch", "backend_switch_to_cloud", "model_switch",
// "app_terminate". GUI thread.
class SpeechEngineManager {
public:
    SpeechEngineManager(std::shared_ptr<NeuralAudioSpeechEngine> neuralAudioEngine,
        std::shared_ptr<WhisperRuntimeEngine> whisperRuntimeEngine);

    NeuralAudioSpeechEngine &neuralAudioEngine() const { return *m_neuralAudioEngine; }
    WhisperRuntimeEngine &whisperRuntimeEngine() const { return *m_whisperRuntimeEngine; }
    SpeechRecognitionEngine &neuralAudioSpeechEngine() const { return *m_neuralAudioEngine; }
    SpeechRecognitionEngine &currentEngine() const { return *m_currentEngine->value(); }
    // The current engine now and after every switch.
    [[nodiscard]] ObservableValue<SpeechRecognitionEngine *>::Subscription subscribeCurrentEngine(
        std::function<void(SpeechRecognitionEngine *const &)> callback)
    {
        return m_currentEngine->subscribe(std::move(callback));
    }

    // Whisper: applies the model id (the default id when absent) and makes the Whisper
    // engine current. On-device: unloads the Whisper host ("engine_switch") and makes
    // the on-device engine current. Runs in full on every call.
    QCoro::Task<void> switchEngine(SpeechEngineSelection selection, std::optional<QString> whisperModelID);
    // Releases both engines' models and leaves the on-device engine current.
    QCoro::Task<void> switchToCloudBackend();
    // Asks the Whisper engine to stop its host and returns at once.
    void shutdown();

    // The model the Whisper engine uses when none is named.
    static QString defaultWhisperModelID();

private:
    std::shared_ptr<NeuralAudioSpeechEngine> m_neuralAudioEngine;
    std::shared_ptr<WhisperRuntimeEngine> m_whisperRuntimeEngine;
    // Shared with running switches, which may outlive the manager.
    std::shared_ptr<ObservableValue<SpeechRecognitionEngine *>> m_currentEngine;
    std::shared_ptr<AsyncMutex> m_switchLock = std::make_shared<AsyncMutex>();
};

} // namespace murmelo
