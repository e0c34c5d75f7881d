#include "Services/Transcription/TranscriptionBackendRegistry.h"

#include "Services/Transcription/SpeechEngineManager.h"
#include "Services/Transcription/UnavailableTranscriptionBackend.h"

namespace murmelo {

TranscriptionBackendRegistry::TranscriptionBackendRegistry(
    SpeechEngineManager &engines, BackendFactories factories)
{
    NeuralAudioEngine &neural = engines.neuralAudioEngine();
    WhisperRuntimeEngine &whisper = engines.whisperRuntimeEngine();
    m_localNeuralAudio = factories.localNeuralAudio
        ? factories.localNeuralAudio(neural)
        : std::make_shared<UnavailableTranscriptionBackend>(
            enumToString(TranscriptionBackendSelection::localNeuralAudio), neural.transcriptionLock());
    m_localWhisperRuntime = factories.localWhisperRuntime
        ? factories.localWhisperRuntime(whisper)
        : std::make_shared<UnavailableTranscriptionBackend>(
            enumToString(TranscriptionBackendSelection::localWhisperRuntime), whisper.transcriptionLock());
}

TranscriptionBackend *TranscriptionBackendRegistry::backend(TranscriptionBackendSelection selection) const
{
    switch (selection) {
    case TranscriptionBackendSelection::localNeuralAudio:
        return m_localNeuralAudio.get();
    case TranscriptionBackendSelection::localWhisperRuntime:
        return m_localWhisperRuntime.get();
    case TranscriptionBackendSelection::cloudDeepgramLive:
        return nullptr;
    }
    return nullptr;
}

} // namespace murmelo
