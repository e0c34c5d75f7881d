#include "Services/Transcription/TranscriptionBackendChoice.h"

#include "Services/Transcription/TranscriptionBackendRegistry.h"
#include "Settings/SettingsManager.h"

namespace murmelo {

using B = TranscriptionBackendSelection;

TranscriptionBackendChoice::TranscriptionBackendChoice(
    SettingsManager &settings, TranscriptionBackendRegistry &registry, Sources sources)
    : m_settings(settings)
    , m_registry(registry)
    , m_sources(std::move(sources))
{
}

TranscriptionBackend *TranscriptionBackendChoice::currentTranscriptionBackend() const
{
    return m_registry.backend(m_settings.transcriptionBackendSelection());
}

bool TranscriptionBackendChoice::isTranscriptionBackendAvailable(
    TranscriptionBackendSelection selection) const
{
    switch (selection) {
    case B::localNeuralAudio:
        return m_sources.isSpeechModelInstalled
            && m_sources.isSpeechModelInstalled(m_settings.speechModelSelection());
    case B::localWhisperRuntime:
        return m_sources.whisperActivation
            && m_sources.whisperActivation(m_settings.whisperRuntimeActiveModelID()).hasVerifiedInstall();
    case B::cloudDeepgramLive:
        return false;
    }
    return false;
}

TranscriptionBackend *TranscriptionBackendChoice::firstSupportedTranscriptionBackend() const
{
    const bool whisperFirst = m_settings.transcriptionBackendSelection() == B::localWhisperRuntime;
    const B order[] = {whisperFirst ? B::localWhisperRuntime : B::localNeuralAudio,
        whisperFirst ? B::localNeuralAudio : B::localWhisperRuntime};
    for (B candidate : order) {
        if (isTranscriptionBackendAvailable(candidate))
            return m_registry.backend(candidate);
    }
    return nullptr;
}

TranscriptionBackend *TranscriptionBackendChoice::firstReadyTranscriptionBackend() const
{
    for (B candidate : {B::localNeuralAudio, B::localWhisperRuntime}) {
        if (!isTranscriptionBackendAvailable(candidate))
            continue;
        TranscriptionBackend *backend = m_registry.backend(candidate);
        if (backend && backend->capabilities().supportsSpeakerSegmentation)
            return backend;
    }
    return nullptr;
}

} // namespace murmelo
