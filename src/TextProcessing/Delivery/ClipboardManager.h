#pragma once

#include "Platform/KeystrokePoster.h"
#include "Platform/Pasteboard.h"
#include "Platform/PermissionHelper.h"
#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/ActiveAppDetectionOutcome.h"
#include "TextProcessing/Delivery/PasteboardSnapshot.h"
#include "TextProcessing/Delivery/PastedAppInfo.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class Clock;
class ClipboardToastPresenter;
class PasteAnalytics;
class PasteTargetContextCache;

// Puts a finished text where the keyboard focus is, the way a user would: keeps a
// bounded copy of the clipboard, writes the text, posts the paste keystroke, may
// press Return, and puts the user's clipboard back a little later unless something
// else was copied meanwhile. When the keystroke cannot be posted it leaves the text
// on the clipboard or restores at once, and says which. GUI thread only.
class ClipboardManager final : public QObject {
    Q_OBJECT
public:
    enum class PasteContext { transcription, history, manualRetry };
    enum class PasteFailureReason { eventSourceFailed, eventCreationFailed };

    // Why the fallback ran: the keystroke failed (with its reason) or no X11 session
    // allows posting it (absent reason).
    struct PasteFallbackReason {
        std::optional<PasteFailureReason> simulationFailure;

        static PasteFallbackReason permissionNotGranted() { return {}; }
        static PasteFallbackReason simulationFailed(PasteFailureReason reason) { return {reason}; }
        QString analyticsReason() const;
        QString errorCode() const { return analyticsReason(); }
        QString errorMessage() const;
        QString userMessage() const;
    };

    struct PreCapturedPasteContext {
        PasteboardSnapshot::Diagnostics lightweightClipboardSnapshotDiagnostics;
        qint64 clipboardChangeCount = 0;
        ActiveAppDetectionOutcome activeAppOutcome = ActiveAppDetectionOutcome::unavailable();
    };

    struct PasteResult {
        enum class Kind { success, clipboardError, pasteError, fallbackToClipboard };
        Kind kind = Kind::success;
        // Only with `success`: the target, when it was identified.
        std::optional<PastedAppInfo> pastedApp;

        bool operator==(const PasteResult &) const = default;
    };

    using AutoSendOverride = std::function<bool(const std::optional<PastedAppInfo> &)>;

    struct Dependencies {
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<KeystrokePoster> keystrokes;
        std::shared_ptr<PermissionHelper> permissions;
        std::function<ActiveAppDetectionOutcome()> detectActiveApp;
        ClipboardToastPresenter *toasts = nullptr;
        PasteAnalytics *analytics = nullptr;
        PasteTargetContextCache *targetCache = nullptr;
        Clock *clock = nullptr;
    };

    static constexpr std::chrono::milliseconds restoreDelay {700};
    static constexpr std::chrono::microseconds simulatePasteDelayUs {200};
    static constexpr std::chrono::milliseconds autoSendDelay {120};
    static constexpr std::chrono::microseconds returnKeyGap {2000};
    static constexpr double toastDuration = 2.8;

    explicit ClipboardManager(Dependencies dependencies, QObject *parent = nullptr);
    ~ClipboardManager() override;

    bool autoSendAfterPaste() const { return m_autoSendAfterPaste; }
    void setAutoSendAfterPaste(bool value) { m_autoSendAfterPaste = value; }

    // Reads only the clipboard's type lists, off the GUI thread.
    QCoro::Task<PreCapturedPasteContext> capturePasteContext();
    QCoro::Task<PasteResult> copyAndPaste(const QString &text, PasteContext context,
        std::optional<PreCapturedPasteContext> preCapturedContext, bool allowFallbackToClipboard,
        AutoSendOverride autoSendOverride = {});
    bool copyToClipboard(const QString &text);

    static QString textLengthBucket(qsizetype length);
    // The keystroke that pastes into `target`: terminals take Ctrl+Shift+V.
    static KeystrokePoster::Keystroke pasteKeystroke(const std::optional<PastedAppInfo> &target);

private:
    struct PendingRestore {
        quint64 generation = 0;
        qint64 expectedChangeCount = 0;
        std::shared_ptr<const PasteboardSnapshot> snapshot;
    };

    QCoro::Task<std::shared_ptr<const PasteboardSnapshot>> restorationSnapshot();
    std::optional<PasteFailureReason> simulatePaste(const std::optional<PastedAppInfo> &target);
    void scheduleRestore(qint64 expectedChangeCount, std::shared_ptr<const PasteboardSnapshot> snapshot);
    void restoreClipboardIfUnchanged(quint64 generation);
    PasteResult handlePasteFallback(PasteFallbackReason reason, const PasteboardSnapshot &snapshot,
        qsizetype textLength, AnalyticsProperties metadata, bool allowFallbackToClipboard,
        bool autoSendEnabled);
    static void pasteDestinationMetadata(AnalyticsProperties &properties, PasteContext context,
        bool usedPreCapturedContext, const ActiveAppDetectionOutcome &destination, bool autoSend);
    static void reportClipboardFailure(const QString &code, const QString &message, const QString &operation,
        TrackedError::Severity severity, const AnalyticsProperties &metadata, const QStringList &breadcrumbs,
        const char *function);
    void trackPasteFallback(const PasteFallbackReason &reason, bool autoSendEnabled, qsizetype textLength);
    void toast(const QString &title, const QString &subtitle);

    void scheduleAutoSend(std::optional<quint64> pasteFocus);
    void simulateEnterKey(std::optional<quint64> pasteFocus);

    Dependencies m_dependencies;
    bool m_autoSendAfterPaste = false;
    quint64 m_restoreGeneration = 0;
    std::optional<PendingRestore> m_pendingRestore;
};

template <> struct EnumStrings<ClipboardManager::PasteContext> {
    static constexpr std::array entries {
        EnumEntry {ClipboardManager::PasteContext::transcription, "transcription"},
        EnumEntry {ClipboardManager::PasteContext::history, "history"},
        EnumEntry {ClipboardManager::PasteContext::manualRetry, "manualRetry"},
    };
};

template <> struct EnumStrings<ClipboardManager::PasteFailureReason> {
    static constexpr std::array entries {
        EnumEntry {ClipboardManager::PasteFailureReason::eventSourceFailed, "event_source_failed"},
        EnumEntry {ClipboardManager::PasteFailureReason::eventCreationFailed, "event_creation_failed"},
    };
};

} // namespace murmelo
