#include "Services/Transcription/SpeechEngineManager.h"

#include "Settings/SettingsDefaults.h"
#include "Support/Logger.h"

namespace murmelo {

SpeechEngineManager::SpeechEngineManager(std::shared_ptr<NeuralAudioSpeechEngine> neuralAudioEngine,
    std::shared_ptr<WhisperRuntimeEngine> whisperRuntimeEngine)
    : m_neuralAudioEngine(std::move(neuralAudioEngine))
    , m_whisperRuntimeEngine(std::move(whisperRuntimeEngine))
    , m_currentEngine(std::make_shared<ObservableValue<SpeechRecognitionEngine *>>(m_neuralAudioEngine.get()))
{
}

QString SpeechEngineManager::defaultWhisperModelID()
{
    return SettingsDefaults::defaultWhisperModelID();
}

QCoro::Task<void> SpeechEngineManager::switchEngine(
    SpeechEngineSelection selection, std::optional<QString> whisperModelID)
{
    // The lock and both engines are kept alive by these copies while we wait.
    auto lock = m_switchLock;
    auto neural = m_neuralAudioEngine;
    auto whisper = m_whisperRuntimeEngine;
    auto current = m_currentEngine;
    QCoro::Task<AsyncMutex::Guard> locking = lock->lock();
    AsyncMutex::Guard guard = co_await std::move(locking);
    Logger::info(QStringLiteral("Switching speech engine to %1").arg(enumToString(selection)),
        LogCategory::transcription);
    if (selection == SpeechEngineSelection::whisperRuntime) {
        QCoro::Task<void> update = whisper->updateModelID(whisperModelID.value_or(defaultWhisperModelID()));
        co_await std::move(update);
        current->set(whisper.get());
        co_return;
    }
    QCoro::Task<void> unload = whisper->unload(QStringLiteral("engine_switch"));
    co_await std::move(unload);
    current->set(neural.get());
}

QCoro::Task<void> SpeechEngineManager::switchToCloudBackend()
{
    auto lock = m_switchLock;
    auto neural = m_neuralAudioEngine;
    auto whisper = m_whisperRuntimeEngine;
    auto current = m_currentEngine;
    QCoro::Task<AsyncMutex::Guard> locking = lock->lock();
    AsyncMutex::Guard guard = co_await std::move(locking);
    QCoro::Task<void> unloadNeural = neural->unloadModels(QStringLiteral("backend_switch_to_cloud"));
    co_await std::move(unloadNeural);
    QCoro::Task<void> unloadWhisper = whisper->unload(QStringLiteral("backend_switch_to_cloud"));
    co_await std::move(unloadWhisper);
    current->set(neural.get());
}

void SpeechEngineManager::shutdown()
{
    m_whisperRuntimeEngine->shutdownForTermination();
}

} // namespace murmelo
