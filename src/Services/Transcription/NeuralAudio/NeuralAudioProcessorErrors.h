#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioWorkerError.h"
#include "Settings/SpeechModelSelection.h"

#include <QString>

#include <functional>

namespace murmelo {

// A prewarm failure as it is reported and shown.
struct PrewarmErrorClassification {
    QString code;
    QString message;
    QString userMessage;
    bool retryable = false;
    AnalyticsProperties extraProperties;
};

// A recognition failure of the engine as it is reported.
struct RecognitionErrorClassification {
    QString code;
    QString message;
    TrackedError::Severity severity = TrackedError::Severity::error;
    bool retryable = false;
    AnalyticsProperties metadata;
};

// The Mandarin recogniser takes at most 15 s in one batch.
struct NeuralAudioDedicatedBatchLimitError {
    SpeechModelSelection selection = SpeechModelSelection::chinese;
    double durationSeconds = 0;
    double limitSeconds = 0;

    QString description() const;
};

// Turns the worker's typed errors into the processor's codes and texts. Pure.
class NeuralAudioProcessorErrors {
public:
    NeuralAudioProcessorErrors() = delete;

    static constexpr auto setupMessage = "Offline transcription still needs to finish setup. Open Settings "
                                         "and download it before recording.";

    // `folderDenied` tells whether the models folder refuses access (EACCES/EPERM).
    static PrewarmErrorClassification classifyPrewarmError(
        const NeuralAudioWorkerError &error, bool folderDenied, const QString &modelsFolderForDisplay);
    static RecognitionErrorClassification classifyRecognitionError(const NeuralAudioWorkerError &error);
    static bool isInvalidAudioDescription(const QString &description);
    // The engine's code at the end of its message, "(model_load_failed)".
    static QString engineCode(const NeuralAudioWorkerError &error);
    // Whether the folder (or the path to it) refuses this process with EACCES or EPERM.
    static bool isAccessDenied(const QString &folder);
    // The path with the home folder shown as "~".
    static QString displayPath(const QString &path);
};

} // namespace murmelo
