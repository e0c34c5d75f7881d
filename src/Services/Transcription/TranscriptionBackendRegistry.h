#pragma once

#include "Services/Transcription/TranscriptionBackend.h"
#include "Settings/TranscriptionBackendSelection.h"

#include <functional>
#include <memory>

namespace murmelo {

class NeuralAudioSpeechEngine;
class SpeechEngineManager;
class WhisperRuntimeEngine;

// Owns the two local transcription backends of the run and answers which one
// serves a backend selection; the cloud backend has none. Both backends are built
// over the engine manager's own engines, so a backend and the manager drive the
// same engine (and share its lock). Checks nothing: availability is the caller's
// question. GUI thread.
class TranscriptionBackendRegistry {
public:
    // How each backend is made over its engine. Without one, an on-device engine that
    // offers LocalNeuralAudioTranscriptionEngine gets the on-device backend; otherwise
    // the backend answers that the engine is not available in this build.
    struct BackendFactories {
        std::function<std::shared_ptr<TranscriptionBackend>(NeuralAudioSpeechEngine &)> localNeuralAudio;
        std::function<std::shared_ptr<TranscriptionBackend>(WhisperRuntimeEngine &)> localWhisperRuntime;
    };

    explicit TranscriptionBackendRegistry(SpeechEngineManager &engines, BackendFactories factories = {});

    // The stored object itself, the same on every call; none for the cloud backend.
    TranscriptionBackend *backend(TranscriptionBackendSelection selection) const;

private:
    std::shared_ptr<TranscriptionBackend> m_localNeuralAudio;
    std::shared_ptr<TranscriptionBackend> m_localWhisperRuntime;
};

} // namespace murmelo
