#pragma once

#include "Diagnostics/DiagnosticsJSONValue.h"
#include "History/TranscriptionOrigin.h"
#include "History/TranscriptionTargetDecision.h"
#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Transcription/TranscriptionState.h"
#include "Settings/DistributionPolicy.h"
#include "TextProcessing/Delivery/ClipboardManager.h"
#include "TextProcessing/Delivery/TranscriptionOutputDeliveryPolicy.h"
#include "TextProcessing/TextProcessingResult.h"

#include <QDateTime>
#include <QUuid>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace murmelo {

class Clock;
class CorrectionWatchStarter;
class DiagnosticsEventStore;
class PasteTelemetry;
class TranscriptionDeliverySettings;
class TranscriptionHistoryWriter;

// The last step of every transcription that ends in text: records it for the run,
// pastes or copies it as the delivery policy says, arms the correction watch and
// writes the history entry, with its diagnostics. GUI thread only; no transcript
// text enters logs, diagnostics or reports, only lengths.
class TranscriptionClipboardPipeline {
public:
    struct DeliveryErrorReport {
        QString code;
        QString message;
        QString operation;
        QString surface;
        TrackedError::Severity severity = TrackedError::Severity::error;
        bool retryable = false;
        AnalyticsProperties properties;
    };

    struct Dependencies {
        TranscriptionDeliverySettings *settings = nullptr;
        ClipboardManager *clipboard = nullptr;
        // Asked once per run; null when there is no history manager.
        std::function<TranscriptionHistoryWriter *()> historyManagerProvider;
        std::function<TranscriptionState()> transcriptionStateProvider;
        std::function<void(
            const QUuid &id, const QString &text, const std::optional<QDateTime> &recordingStartedAt)>
            sessionRecorder;
        std::function<void(const DeliveryErrorReport &)> errorHandler;
        CorrectionWatchStarter *corrections = nullptr;
        PasteTelemetry *telemetry = nullptr;
        DiagnosticsEventStore *diagnostics = nullptr;
        Clock *clock = nullptr;
        DistributionPolicy distributionPolicy;
    };

    struct Request {
        QString text;
        bool shouldPaste = true;
        bool logsCompletion = true;
        std::optional<QString> audioID;
        double duration = 0;
        std::optional<double> audioDuration;
        TranscriptionOrigin origin = TranscriptionOrigin::recording;
        QString method;
        std::optional<QString> rawTranscript;
        std::optional<QString> cleanedText;
        std::optional<QString> llmProcessedText;
        // Whether the rewrite that produced the text is still authorised; absent
        // when no authorisation was captured.
        std::function<bool()> rewriteAuthorizationIsCurrent;
        std::optional<QString> speakerLabeledTranscriptText;
        bool allowHistoryPersistence = true;
        std::optional<QDateTime> recordingStartedAt;
        std::optional<QString> inputDeviceName;
        std::optional<ClipboardManager::PreCapturedPasteContext> preCapturedPasteContext;
        QVariant autoLearnTextTarget;
        std::optional<TranscriptionTargetDecision> targetDecision;
        std::optional<QString> traceID;
        bool copyWhenAutomaticPasteDisabled = false;
    };

    explicit TranscriptionClipboardPipeline(Dependencies dependencies);

    // Whether the text reached at least one destination.
    QCoro::Task<bool> persistTranscription(Request request);

    bool autoSendAfterPaste(const std::optional<TranscriptionTargetDecision> &targetDecision,
        const std::optional<PastedAppInfo> &pastedApp, const QString &method) const;
    TextProcessingResult applyTextProcessing(const QString &text) const;
    static QString normalizeSentenceSpacing(const QString &text);

private:
    struct Run;

    void recordDiagnosticsEvent(
        const QString &name, DiagnosticsFields fields, const std::optional<QString> &traceID) const;
    void reportDeliveryError(
        const QString &code, const QString &message, AnalyticsProperties properties) const;
    QCoro::Task<> paste(Run &run, const TranscriptionOutputDeliveryPolicy &policy);
    void handlePasteSuccess(
        Run &run, const std::optional<PastedAppInfo> &pastedApp, const QString &pastedText);
    void copyOnly(Run &run, const TranscriptionOutputDeliveryPolicy &policy);
    QCoro::Task<> writeHistory(Run &run, TranscriptionHistoryWriter *history);

    Dependencies m_dependencies;
};

} // namespace murmelo
