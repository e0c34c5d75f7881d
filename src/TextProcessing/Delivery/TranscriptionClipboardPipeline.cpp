#include "TextProcessing/Delivery/TranscriptionClipboardPipeline.h"

#include "Diagnostics/DiagnosticsEventStore.h"
#include "Services/Analytics/ErrorReporting/GraphemeText.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"
#include "TextProcessing/Delivery/CorrectionWatchStarter.h"
#include "TextProcessing/Delivery/PasteTelemetry.h"
#include "TextProcessing/Delivery/SentenceSpacing.h"
#include "TextProcessing/Delivery/TranscriptionDeliverySettings.h"
#include "TextProcessing/Delivery/TranscriptionHistoryWriter.h"
#include "TextProcessing/TextProcessingUtility.h"

#include <memory>

namespace murmelo {

namespace {

QString cut(const QString &value, qsizetype length)
{
    return GraphemeText::left(value, length);
}

qint64 millisecondsSince(const Clock &clock, std::chrono::nanoseconds start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start).count();
}

} // namespace

struct TranscriptionClipboardPipeline::Run {
    Request request;
    QString deliveredText;
    QString trimmedText;
    bool overwritten = false;
    // Shared with the auto-send override handed to the clipboard manager, which
    // reads the decision as it is when the paste happens.
    std::shared_ptr<std::optional<TranscriptionTargetDecision>> decision;
    std::optional<QString> pasteResult;
    bool autoSend = false;
    bool delivered = true;
    std::chrono::nanoseconds start {0};
    std::optional<qint64> pasteMilliseconds;
    std::optional<qint64> historyMilliseconds;
};

TranscriptionClipboardPipeline::TranscriptionClipboardPipeline(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.clock)
        m_dependencies.clock = &Clock::system();
    if (!m_dependencies.diagnostics)
        m_dependencies.diagnostics = &DiagnosticsEventStore::shared();
}

QString TranscriptionClipboardPipeline::normalizeSentenceSpacing(const QString &text)
{
    return SentenceSpacing::normalize(text);
}

TextProcessingResult TranscriptionClipboardPipeline::applyTextProcessing(const QString &text) const
{
    return TextProcessingUtility::process(
        normalizeSentenceSpacing(text), m_dependencies.settings->textProcessingSettings());
}

bool TranscriptionClipboardPipeline::autoSendAfterPaste(
    const std::optional<TranscriptionTargetDecision> &targetDecision,
    const std::optional<PastedAppInfo> &pastedApp, const QString &method) const
{
    const TranscriptionDeliverySettings &settings = *m_dependencies.settings;
    std::optional<TranscriptionTargetDecision> decision = targetDecision;
    if (!decision && pastedApp)
        decision = settings.llmRuleSelection(pastedApp->activeApp);
    const bool wanted = decision ? decision->autoSendAfterPaste()
                                 : settings.autoSendAfterPaste(std::nullopt, std::nullopt, std::nullopt);
    const LLMRewriteBehavior fallback = settings.resolvedDefaultRewriteBehavior();
    LLMRewriteBehavior behavior = fallback;
    if (decision)
        behavior = enumFromString<LLMRewriteBehavior>(decision->rewriteBehavior()).value_or(fallback);
    const bool rewritten = method == QLatin1String("llm");
    switch (behavior) {
    case LLMRewriteBehavior::off:
        return wanted;
    case LLMRewriteBehavior::cloudCleanup:
    case LLMRewriteBehavior::localTemplate:
        return wanted && rewritten;
    case LLMRewriteBehavior::inheritDefault:
        if (fallback == LLMRewriteBehavior::cloudCleanup || fallback == LLMRewriteBehavior::localTemplate)
            return wanted && rewritten;
        return wanted;
    }
    return false;
}

void TranscriptionClipboardPipeline::recordDiagnosticsEvent(
    const QString &name, DiagnosticsFields fields, const std::optional<QString> &traceID) const
{
    if (traceID)
        fields.insert(QStringLiteral("trace_id"), *traceID);
    m_dependencies.diagnostics->record(name, fields, m_dependencies.clock->now());
}

void TranscriptionClipboardPipeline::reportDeliveryError(
    const QString &code, const QString &message, AnalyticsProperties properties) const
{
    if (!m_dependencies.errorHandler)
        return;
    const TranscriptionState state = m_dependencies.transcriptionStateProvider
        ? m_dependencies.transcriptionStateProvider()
        : TranscriptionState::make(TranscriptionState::Kind::ready);
    properties.insert(QStringLiteral("recording_mode"),
        sanitizedAnalyticsString(QStringLiteral("cold"), QStringLiteral("unknown"), 64));
    properties.insert(QStringLiteral("app_state"),
        sanitizedAnalyticsString(state.analyticsName(), QStringLiteral("unknown"), 64));
    m_dependencies.errorHandler({code, message, QStringLiteral("copy_and_paste"), QStringLiteral("clipboard"),
        TrackedError::Severity::error, true, properties});
}

QCoro::Task<bool> TranscriptionClipboardPipeline::persistTranscription(Request request)
{
    Run run;
    run.request = std::move(request);
    Request &r = run.request;
    const Clock &clock = *m_dependencies.clock;

    if (r.method == QLatin1String("llm") && r.rewriteAuthorizationIsCurrent
        && !r.rewriteAuthorizationIsCurrent()) {
        if (r.cleanedText)
            r.text = *r.cleanedText;
        r.method = QStringLiteral("deterministic");
        r.llmProcessedText.reset();
    }
    if (r.traceID)
        run.start = clock.monotonic();
    const std::optional<QString> overwrite = m_dependencies.settings->effectiveTranscriptOverwriteText();
    run.overwritten = overwrite.has_value();
    run.deliveredText = overwrite.value_or(r.text);
    run.trimmedText = r.text.trimmed();

    DiagnosticsFields common {{QStringLiteral("duration_seconds"), r.duration},
        {QStringLiteral("should_paste"), r.shouldPaste},
        {QStringLiteral("allow_history"), r.allowHistoryPersistence},
        {QStringLiteral("has_audio_id"), r.audioID.has_value()}};
    if (r.inputDeviceName)
        common.insert(QStringLiteral("input_device"), cut(*r.inputDeviceName, 64));
    if (run.trimmedText.isEmpty()) {
        recordDiagnosticsEvent(QStringLiteral("persist_transcription_aborted_empty"), common, r.traceID);
        co_return false;
    }
    DiagnosticsFields begin = common;
    begin.insert(QStringLiteral("text_length"), qint64(GraphemeText::count(run.trimmedText)));
    begin.insert(QStringLiteral("origin"), cut(enumToString(r.origin), 48));
    begin.insert(QStringLiteral("post_process"), cut(r.method, 48));
    recordDiagnosticsEvent(QStringLiteral("persist_transcription_begin"), begin, r.traceID);
    if (r.logsCompletion)
        Logger::logTranscriptionCompleted(r.text);
    if (m_dependencies.sessionRecorder)
        m_dependencies.sessionRecorder(QUuid::createUuid(), r.text, r.recordingStartedAt);

    TranscriptionHistoryWriter *history
        = m_dependencies.historyManagerProvider ? m_dependencies.historyManagerProvider() : nullptr;
    if (r.allowHistoryPersistence && !history)
        recordDiagnosticsEvent(QStringLiteral("history_manager_unavailable"),
            {{QStringLiteral("has_audio_id"), r.audioID.has_value()}}, r.traceID);

    run.decision = std::make_shared<std::optional<TranscriptionTargetDecision>>(r.targetDecision);
    const TranscriptionOutputDeliveryPolicy policy {r.shouldPaste,
        m_dependencies.settings->copyTranscriptionToClipboardEnabled(), r.copyWhenAutomaticPasteDisabled,
        m_dependencies.distributionPolicy};
    if (policy.shouldAutomaticallyPaste())
        co_await paste(run, policy);
    else
        copyOnly(run, policy);

    if (!r.allowHistoryPersistence && !policy.shouldAutomaticallyPaste() && !policy.shouldCopyToClipboard()) {
        recordDiagnosticsEvent(QStringLiteral("output_delivery_result"),
            {{QStringLiteral("result"), QStringLiteral("no_destination")}}, r.traceID);
        run.delivered = false;
    }
    if (r.allowHistoryPersistence)
        co_await writeHistory(run, history);

    if (r.traceID) {
        DiagnosticsFields end {{QStringLiteral("duration_ms"), millisecondsSince(clock, run.start)},
            {QStringLiteral("allow_history"), r.allowHistoryPersistence},
            {QStringLiteral("paste_result"),
                run.pasteResult.value_or(
                    r.shouldPaste ? QStringLiteral("unknown") : QStringLiteral("skipped"))}};
        if (run.pasteMilliseconds)
            end.insert(QStringLiteral("paste_ms"), *run.pasteMilliseconds);
        if (run.historyMilliseconds)
            end.insert(QStringLiteral("history_ms"), *run.historyMilliseconds);
        recordDiagnosticsEvent(QStringLiteral("persist_transcription_end"), end, r.traceID);
    }
    co_return run.delivered;
}

QCoro::Task<> TranscriptionClipboardPipeline::paste(Run &run, const TranscriptionOutputDeliveryPolicy &policy)
{
    const Request &r = run.request;
    const Clock &clock = *m_dependencies.clock;
    const std::chrono::nanoseconds pasteStart = r.traceID ? clock.monotonic() : std::chrono::nanoseconds(0);
    if (!*run.decision && r.preCapturedPasteContext) {
        const ActiveAppDetectionOutcome &outcome = r.preCapturedPasteContext->activeAppOutcome;
        if (outcome.info())
            *run.decision = m_dependencies.settings->llmRuleSelection(*outcome.info());
        else
            recordDiagnosticsEvent(QStringLiteral("pre_paste_target_unavailable"), {}, r.traceID);
    }
    if (!r.preCapturedPasteContext)
        recordDiagnosticsEvent(QStringLiteral("pre_paste_context_missing"), {}, r.traceID);

    ClipboardManager &clipboard = *m_dependencies.clipboard;
    run.autoSend = autoSendAfterPaste(*run.decision, std::nullopt, r.method);
    clipboard.setAutoSendAfterPaste(run.autoSend);
    const QString pastedText = run.deliveredText + QLatin1Char(' ');
    const auto decision = run.decision;
    const QString method = r.method;
    const ClipboardManager::AutoSendOverride override
        = [this, decision, method](const std::optional<PastedAppInfo> &target) {
              return autoSendAfterPaste(*decision, target, method);
          };
    // Arguments are built outside the co_await: g++ 12 destroys temporaries of a
    // co_await operand twice.
    QCoro::Task<ClipboardManager::PasteResult> pasting
        = clipboard.copyAndPaste(pastedText, ClipboardManager::PasteContext::transcription,
            r.preCapturedPasteContext, policy.allowsFallbackToClipboard(), override);
    const ClipboardManager::PasteResult result = co_await std::move(pasting);

    using Kind = ClipboardManager::PasteResult::Kind;
    const AnalyticsProperties autoSendProperty {{QStringLiteral("auto_send"), run.autoSend}};
    switch (result.kind) {
    case Kind::success:
        run.pasteResult = QStringLiteral("success");
        recordDiagnosticsEvent(
            QStringLiteral("paste_result"), {{QStringLiteral("result"), *run.pasteResult}}, r.traceID);
        handlePasteSuccess(run, result.pastedApp, pastedText);
        break;
    case Kind::fallbackToClipboard:
        run.pasteResult = QStringLiteral("fallback_to_clipboard");
        recordDiagnosticsEvent(
            QStringLiteral("paste_result"), {{QStringLiteral("result"), *run.pasteResult}}, r.traceID);
        Logger::info(QStringLiteral("Auto-paste fallback triggered; prompting user to paste manually"),
            LogCategory::transcription);
        break;
    case Kind::clipboardError:
        run.pasteResult = QStringLiteral("clipboard_error");
        recordDiagnosticsEvent(
            QStringLiteral("paste_result"), {{QStringLiteral("result"), *run.pasteResult}}, r.traceID);
        reportDeliveryError(QStringLiteral("clipboard_write_failed"),
            QStringLiteral("Failed to set clipboard for paste"), autoSendProperty);
        run.delivered = false;
        break;
    case Kind::pasteError:
        run.pasteResult = QStringLiteral("paste_error");
        recordDiagnosticsEvent(
            QStringLiteral("paste_result"), {{QStringLiteral("result"), *run.pasteResult}}, r.traceID);
        reportDeliveryError(QStringLiteral("paste_simulation_failed"),
            QStringLiteral("Failed to paste transcription"), autoSendProperty);
        run.delivered = false;
        break;
    }
    if (r.traceID)
        run.pasteMilliseconds = millisecondsSince(clock, pasteStart);
}

void TranscriptionClipboardPipeline::handlePasteSuccess(
    Run &run, const std::optional<PastedAppInfo> &pastedApp, const QString &pastedText)
{
    if (!*run.decision && pastedApp)
        *run.decision = m_dependencies.settings->llmRuleSelection(pastedApp->activeApp);
    std::optional<ActiveAppInfo> target;
    if (*run.decision)
        target = (*run.decision)->activeApp();
    else if (pastedApp)
        target = pastedApp->activeApp;
    if (m_dependencies.telemetry) {
        if (target)
            m_dependencies.telemetry->recordPasteSuccess(
                *target, run.autoSend, QStringLiteral("transcription"));
        else
            m_dependencies.telemetry->recordPasteFailure(QStringLiteral("unavailable"));
    }
    Logger::info(QStringLiteral("Successfully pasted transcription"), LogCategory::transcription);
    // Return submits the text, so there is nothing left to correct; an overwrite
    // text is not the user's dictation.
    if (run.autoSend || run.overwritten || !m_dependencies.corrections)
        return;
    if (run.request.autoLearnTextTarget.isValid())
        m_dependencies.corrections->startSession(pastedText, run.request.autoLearnTextTarget);
    else if (target && target->processIdentifier.value_or(0) >= 1)
        m_dependencies.corrections->requestCorrectionWatch(pastedText, *target->processIdentifier);
}

void TranscriptionClipboardPipeline::copyOnly(Run &run, const TranscriptionOutputDeliveryPolicy &policy)
{
    if (!policy.shouldCopyToClipboard())
        return;
    const bool copied = m_dependencies.clipboard->copyToClipboard(run.deliveredText);
    recordDiagnosticsEvent(QStringLiteral("clipboard_copy_result"),
        {{QStringLiteral("result"), copied ? QStringLiteral("copied") : QStringLiteral("clipboard_error")}},
        run.request.traceID);
    if (copied)
        return;
    reportDeliveryError(QStringLiteral("clipboard_write_failed"),
        QStringLiteral("Failed to set clipboard for copy-only delivery"), {});
    run.delivered = false;
}

QCoro::Task<> TranscriptionClipboardPipeline::writeHistory(Run &run, TranscriptionHistoryWriter *history)
{
    const Request &r = run.request;
    const Clock &clock = *m_dependencies.clock;
    const std::chrono::nanoseconds historyStart = r.traceID ? clock.monotonic() : std::chrono::nanoseconds(0);
    const TranscriptionHistoryWriter::Texts texts {run.trimmedText, r.method, r.rawTranscript, r.cleanedText,
        r.llmProcessedText, r.speakerLabeledTranscriptText, *run.decision};
    bool completed = false;
    if (r.audioID && history) {
        QCoro::Task<bool> completing = history->completePendingAudio({*r.audioID, r.duration, texts});
        completed = co_await std::move(completing);
        if (completed)
            recordDiagnosticsEvent(QStringLiteral("history_write_complete_pending"), {}, r.traceID);
    }
    if (!completed) {
        if (history)
            history->addItem(
                {r.audioID, r.audioDuration.value_or(r.duration), r.duration, clock.now(), r.origin,
                    TranscriptionHistoryWriter::Texts {run.trimmedText, r.method, r.rawTranscript,
                        r.cleanedText, r.llmProcessedText, r.speakerLabeledTranscriptText, *run.decision}});
        recordDiagnosticsEvent(QStringLiteral("history_write_add_item"), {}, r.traceID);
    }
    if (r.traceID)
        run.historyMilliseconds = millisecondsSince(clock, historyStart);
}

} // namespace murmelo
