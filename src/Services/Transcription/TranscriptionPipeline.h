#pragma once

#include "Services/Audio/Capture/SessionResult.h"
#include "Services/Transcription/RecordingStopReason.h"
#include "Services/Transcription/TranscriptionBackend.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace murmelo {

class CaptureCoordinator;
class SettingsManager;

// What a pipeline reads besides its coordinator and backend.
struct TranscriptionPipelineOptions {
    SettingsManager *settings = nullptr; // default: the shared settings
    QString recordingsDirectory; // default: the application's Recordings folder
    // Renders speaker turns as a labelled transcript; none while no renderer is built.
    std::function<std::optional<QString>(const QList<SpeechSpeakerSegment> &)> renderSpeakerLabeledTranscript;
};

// The road from a stopped dictation to its transcript: stops the capture session,
// decides whether it holds anything worth transcribing, hands it to the backend
// and classifies every outcome into a status, a snake_case code and metrics. Shows
// nothing, reports nothing, writes no history, and never runs a result's cleanup
// itself. One pipeline per stop; GUI thread.
class TranscriptionPipeline {
public:
    struct Metrics {
        std::optional<QString> sessionID;
        std::optional<QString> sessionDirectory;
        qint64 segmentCount = 0;
        double wallClockSeconds = 0;
        double capturedAudioSeconds = 0;
        double archiveSeconds = 0;
        double lastSegmentSeconds = 0;
        QList<double> perSegmentSeconds;
        bool didDiscardShortLowConfidenceResult = false;
        QString stopReason;
        std::optional<qint64> captureStopMs;
        std::optional<qint64> archiveBuildMs;
        std::optional<qint64> asrMs;
        std::optional<qint64> totalPipelineMs;
        std::optional<qint64> dictionaryDetectedTermsCount;
        std::optional<qint64> dictionaryAppliedTermsCount;
        bool didReceiveAudioBuffer = false;
        bool didSendAudioFrameToTranscription = false;
    };

    struct Result {
        enum class Status { cancelled, completed, failed };

        Status status = Status::cancelled;
        std::optional<QString> audioURL;
        double duration = 0;
        QString transcript;
        std::optional<QString> speakerLabeledTranscriptText;
        std::optional<QString> errorCode;
        std::optional<TranscriptionFailure> underlyingError;
        Metrics metrics;
        // Releases what the outcome still holds; the consumer runs it.
        std::function<void()> cleanup = [] {};
    };

    using StopCapture = std::function<QCoro::Task<std::optional<SessionResult>>()>;
    using OnCaptureStopped = std::function<void(const std::optional<SessionResult> &)>;

    using Options = TranscriptionPipelineOptions;

    static constexpr double minimumTranscribedSeconds = 1.0;

    TranscriptionPipeline(
        CaptureCoordinator &captureCoordinator, TranscriptionBackend &backend, Options options = {});
    TranscriptionPipeline(StopCapture stopCapture, TranscriptionBackend &backend, Options options = {});

    QCoro::Task<Result> stopAndTranscribe(RecordingStopReason stopReason, bool allowsHistoryPersistence,
        std::optional<TranscriptionDictionary> dictionaryEntries, OnCaptureStopped onCaptureStopped,
        double wallClockSeconds);

    // Deletes a too-short session's folder on a worker thread, only when the folder,
    // with every link resolved, is a direct child of the Recordings folder named by
    // a valid session id. True when it was removed.
    static QFuture<bool> discardUltraShortSession(
        const QString &sessionID, const QString &sessionDirectory, const QString &recordingsDirectory);

private:
    StopCapture m_stopCapture;
    TranscriptionBackend &m_backend;
    Options m_options;
};

} // namespace murmelo
