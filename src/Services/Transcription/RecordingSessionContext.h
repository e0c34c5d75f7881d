#pragma once

#include "Services/Audio/Capture/CaptureState.h"
#include "Services/Transcription/TranscriptionState.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// Which dictation the application is working on and how far it got. Asynchronous
// start, stop and completion work keeps its start token or session id and asks
// again after every suspension; work that no longer matches is dropped.
struct RecordingSessionContext {
    struct Phase {
        enum class Kind { starting, capturing, stopping, processing, idle };

        Kind kind = Kind::idle;
        QUuid token; // starting
        std::optional<QString> id; // capturing, stopping (always present), processing (may be absent)

        static Phase starting(QUuid token) { return {Kind::starting, token, std::nullopt}; }
        static Phase capturing(QString sessionID) { return {Kind::capturing, {}, std::move(sessionID)}; }
        static Phase stopping(QString sessionID) { return {Kind::stopping, {}, std::move(sessionID)}; }
        static Phase processing(std::optional<QString> sessionID)
        {
            return {Kind::processing, {}, std::move(sessionID)};
        }
        static Phase idle() { return {}; }

        std::optional<QString> sessionID() const;
        std::optional<QUuid> startToken() const;
        bool operator==(const Phase &other) const;
    };

    enum class ShortcutMode { none, hold, toggle };

    Phase phase;
    ShortcutMode shortcutMode = ShortcutMode::none;
    bool usesCloudLive = false;
    bool usesOnboardingDemoCloudSession = false;

    bool operator==(const RecordingSessionContext &) const = default;

    bool isActive() const { return phase.kind != Phase::Kind::idle; }
    bool hasSessionID() const { return phase.sessionID().has_value(); }
    bool isHoldMode() const { return shortcutMode == ShortcutMode::hold; }
    bool isToggleMode() const { return shortcutMode == ShortcutMode::toggle; }

    QUuid beginStart(bool usesCloudLive, bool usesOnboardingDemoCloudSession);
    std::optional<QString> beginCapture(const QUuid &startToken, const std::optional<QString> &sessionID);
    std::optional<QString> beginStop(const std::optional<QString> &sessionID, const TranscriptionState &state,
        const CaptureState &captureState, const std::optional<QString> &captureSessionID);
    void beginProcessing(const std::optional<QString> &sessionID) { phase = Phase::processing(sessionID); }
    void resetIfCurrent(const std::optional<QUuid> &startToken, const std::optional<QString> &sessionID);
    // Leaves the shortcut mode as it was.
    void reset();
    void clearShortcutMode() { shortcutMode = ShortcutMode::none; }

    bool isCurrentStart(const QUuid &startToken) const;
    bool matchesSession(const std::optional<QString> &sessionID) const;
    bool ownsCaptureSession(const std::optional<QString> &sessionID, const TranscriptionState &state,
        const CaptureState &captureState, const std::optional<QString> &captureSessionID) const;
    bool isStartingSession(const std::optional<QString> &sessionID, const TranscriptionState &state) const;
    bool ownsActiveRecording(const std::optional<QString> &sessionID, const TranscriptionState &state,
        const CaptureState &captureState, const std::optional<QString> &captureSessionID) const;
    bool acceptsCaptureEvent(const std::optional<QString> &sessionID, const TranscriptionState &state,
        const CaptureState &captureState, const std::optional<QString> &captureSessionID) const;
    bool acceptsPipelineResult(
        const std::optional<QString> &sessionID, const std::optional<QString> &resultSessionID) const;
};

} // namespace murmelo
