#pragma once

#include "Services/Transcription/AudioPipelinePreparationState.h"
#include "Services/Transcription/SpeechEngineState.h"
#include "Settings/SpeechModelSelection.h"
#include "Settings/TranscriptionBackendSelection.h"

#include <QString>

#include <optional>

namespace murmelo {

// One summary of how ready a model is for dictation, built on demand from the
// install queue, the current engine and the Whisper activation; never stored.
struct TranscriptionPreparationState {
    enum class Phase { ready, downloading, loading, missing };

    // The install queue's view of the requested transcription job.
    struct InstallSnapshot {
        SpeechModelSelection model = SpeechModelSelection::multilingualS;
        bool isInstalled = false;
        bool isRequestedJobActive = false;
        bool isRequestedJobQueued = false;
        std::optional<QString> statusLabel;
        double progress = 0;
        std::optional<QString> lastError;
    };

    // What the Whisper activation coordinator knows of one model.
    struct WhisperActivation {
        enum class Phase {
            absent,
            downloading,
            verifying,
            verifiedInstalled,
            selectedNeedsActivation,
            corrupt,
            warming,
            selectedActivationFailed,
            ready,
            failed,
        };
        Phase phase = Phase::absent;
        std::optional<QString> statusLabel;
        std::optional<double> progress;
        std::optional<QString> errorMessage;
        bool isReadyForUse = false;

        // Installed and verified, even before activation or warm-up.
        bool hasVerifiedInstall() const;
    };

    struct SpeechInputs {
        InstallSnapshot install;
        TranscriptionBackendSelection backend = TranscriptionBackendSelection::localNeuralAudio;
        SpeechModelSelection selected = SpeechModelSelection::multilingualS;
        SpeechEngineState engineState;
        bool engineInitialized = false;
        AudioPipelinePreparationState pipeline;
        QString dictionaryFingerprint;
        std::optional<QString> downloadError;
    };

    Phase phase = Phase::missing;
    QString headline = defaultHeadline();
    bool isReady = false;
    std::optional<QString> statusLabel;
    double progress = 0;
    std::optional<QString> errorMessage;

    bool isDownloading() const { return phase == Phase::downloading; }
    bool isLoading() const { return phase == Phase::loading; }
    bool isMissing() const { return phase == Phase::missing; }
    bool operator==(const TranscriptionPreparationState &) const = default;

    static QString defaultHeadline() { return QStringLiteral("Getting transcription ready..."); }
    static TranscriptionPreparationState ready();
    static TranscriptionPreparationState forSpeechModel(const SpeechInputs &inputs);
    static TranscriptionPreparationState forWhisperModel(const WhisperActivation &snapshot);
};

} // namespace murmelo
