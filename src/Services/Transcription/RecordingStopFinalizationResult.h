#pragma once

#include "Services/Transcription/RecordingArchiveHandle.h"
#include "Services/Transcription/TranscriptionFailure.h"

#include <QString>

#include <optional>

namespace murmelo {

// What one dictation stop amounts to, built once by the local or cloud builder and
// applied once by recording control.
struct RecordingStopFinalizationResult {
    struct Action {
        enum class Kind { plainCancellation, completed, failed, diagnosticCancellation };
        Kind kind = Kind::plainCancellation;
        bool isStopNil = false; // plainCancellation only

        static Action plainCancellation(bool isStopNil) { return {Kind::plainCancellation, isStopNil}; }
        static Action completed() { return {Kind::completed, false}; }
        static Action failed() { return {Kind::failed, false}; }
        static Action diagnosticCancellation() { return {Kind::diagnosticCancellation, false}; }

        bool operator==(const Action &other) const
        {
            return kind == other.kind && (kind != Kind::plainCancellation || isStopNil == other.isStopNil);
        }
    };

    enum class Source { local, cloud };
    enum class CompletionKind { normal, fallback };

    struct CompletionRequest {
        QString text;
        std::optional<QString> speakerLabeledTranscriptText;
        QString asrBackendID;
        std::optional<QString> cloudLiveStreamLeaseID;
        CompletionKind completionKind = CompletionKind::normal;

        bool operator==(const CompletionRequest &) const = default;
    };

    struct ArtifactCleanup {
        QString sessionID;
        QString sessionDirectory;

        bool operator==(const ArtifactCleanup &) const = default;
    };

    struct DiagnosticsFacts {
        QString statusLabel;
        std::optional<QString> sessionID;
        qint64 segmentCount = 0;
        double wallClockSeconds = 0;
        double audioSeconds = 0;
        double archiveSeconds = 0;
        std::optional<qint64> captureStopMs;
        std::optional<qint64> archiveBuildMs;
        std::optional<qint64> asrMs;
        std::optional<qint64> totalPipelineMs;
        std::optional<qint64> dictionaryDetectedTermsCount;
        std::optional<qint64> dictionaryAppliedTermsCount;
        bool didReceiveAudioBuffer = false;
        bool didSendAudioFrameToTranscription = false;
    };

    Action action;
    Source source = Source::local;
    std::optional<CompletionRequest> completion;
    std::optional<QString> errorCode;
    std::optional<TranscriptionFailure> underlyingError;
    std::optional<RecordingArchiveHandle> archiveHandle;
    std::optional<ArtifactCleanup> artifactCleanup;
    DiagnosticsFacts diagnostics;

    bool hasArtifactCleanup() const { return artifactCleanup.has_value(); }
};

} // namespace murmelo
