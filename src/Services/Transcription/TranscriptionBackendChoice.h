#pragma once

#include "Services/Transcription/TranscriptionPreparationState.h"
#include "Settings/TranscriptionBackendSelection.h"

#include <functional>

namespace murmelo {

class SettingsManager;
class TranscriptionBackend;
class TranscriptionBackendRegistry;

// Which local backend a dictation, a saved recording or a dropped file uses, and
// whether a backend's model is there at all. Reads settings and sources afresh on
// every call. GUI thread.
class TranscriptionBackendChoice {
public:
    struct Sources {
        // The on-device model's files are on disk.
        std::function<bool(SpeechModelSelection)> isSpeechModelInstalled;
        // The Whisper activation coordinator's view of a model.
        std::function<TranscriptionPreparationState::WhisperActivation(const QString &modelID)>
            whisperActivation;
    };

    TranscriptionBackendChoice(
        SettingsManager &settings, TranscriptionBackendRegistry &registry, Sources sources);

    // The registry's backend for the selected backend; none for the cloud backend.
    TranscriptionBackend *currentTranscriptionBackend() const;
    bool isTranscriptionBackendAvailable(TranscriptionBackendSelection selection) const;
    // The first available local backend, the selected one first.
    TranscriptionBackend *firstSupportedTranscriptionBackend() const;
    // The first available local backend that separates speakers.
    TranscriptionBackend *firstReadyTranscriptionBackend() const;

    const Sources &sources() const { return m_sources; }

private:
    SettingsManager &m_settings;
    TranscriptionBackendRegistry &m_registry;
    Sources m_sources;
};

} // namespace murmelo
