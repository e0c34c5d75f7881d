#include "Services/Transcription/RecordingSessionContext.h"

namespace murmelo {

using PhaseKind = RecordingSessionContext::Phase::Kind;

std::optional<QString> RecordingSessionContext::Phase::sessionID() const
{
    if (kind == Kind::capturing || kind == Kind::stopping || kind == Kind::processing)
        return id;
    return std::nullopt;
}

std::optional<QUuid> RecordingSessionContext::Phase::startToken() const
{
    if (kind == Kind::starting)
        return token;
    return std::nullopt;
}

bool RecordingSessionContext::Phase::operator==(const Phase &other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::starting)
        return token == other.token;
    return sessionID() == other.sessionID();
}

QUuid RecordingSessionContext::beginStart(bool cloudLive, bool onboardingDemoCloudSession)
{
    const QUuid token = QUuid::createUuid();
    phase = Phase::starting(token);
    usesCloudLive = cloudLive;
    usesOnboardingDemoCloudSession = onboardingDemoCloudSession;
    return token;
}

std::optional<QString> RecordingSessionContext::beginCapture(
    const QUuid &startToken, const std::optional<QString> &sessionID)
{
    if (!isCurrentStart(startToken) || !sessionID)
        return std::nullopt;
    phase = Phase::capturing(*sessionID);
    return sessionID;
}

std::optional<QString> RecordingSessionContext::beginStop(const std::optional<QString> &sessionID,
    const TranscriptionState &state, const CaptureState &captureState,
    const std::optional<QString> &captureSessionID)
{
    if (!ownsActiveRecording(sessionID, state, captureState, captureSessionID))
        return std::nullopt;
    if (matchesSession(sessionID) && phase.kind != PhaseKind::capturing)
        return sessionID;
    phase = Phase::stopping(*sessionID);
    return sessionID;
}

void RecordingSessionContext::resetIfCurrent(
    const std::optional<QUuid> &startToken, const std::optional<QString> &sessionID)
{
    if (!startToken && !sessionID) {
        reset();
        return;
    }
    switch (phase.kind) {
    case PhaseKind::starting:
        if (startToken && *startToken == phase.token)
            reset();
        return;
    case PhaseKind::capturing:
    case PhaseKind::stopping:
    case PhaseKind::processing:
        if (sessionID && phase.sessionID() && *sessionID == *phase.sessionID())
            reset();
        return;
    case PhaseKind::idle:
        return;
    }
}

void RecordingSessionContext::reset()
{
    phase = Phase::idle();
    usesCloudLive = false;
    usesOnboardingDemoCloudSession = false;
}

bool RecordingSessionContext::isCurrentStart(const QUuid &startToken) const
{
    return phase.kind == PhaseKind::starting && phase.token == startToken;
}

bool RecordingSessionContext::matchesSession(const std::optional<QString> &sessionID) const
{
    const std::optional<QString> current = phase.sessionID();
    return sessionID && current && *sessionID == *current;
}

bool RecordingSessionContext::ownsCaptureSession(const std::optional<QString> &sessionID,
    const TranscriptionState &state, const CaptureState &captureState,
    const std::optional<QString> &captureSessionID) const
{
    if (!sessionID)
        return false;
    if (matchesSession(sessionID))
        return true;
    // The coordinator may already run the session while the context still says starting.
    return phase.kind == PhaseKind::starting
        && state == TranscriptionState::make(TranscriptionState::Kind::startingRecording)
        && !captureState.isIdle() && captureSessionID && *captureSessionID == *sessionID;
}

bool RecordingSessionContext::isStartingSession(
    const std::optional<QString> &sessionID, const TranscriptionState &state) const
{
    return state == TranscriptionState::make(TranscriptionState::Kind::startingRecording)
        && matchesSession(sessionID);
}

bool RecordingSessionContext::ownsActiveRecording(const std::optional<QString> &sessionID,
    const TranscriptionState &state, const CaptureState &captureState,
    const std::optional<QString> &captureSessionID) const
{
    return state.isRecordingActive() && ownsCaptureSession(sessionID, state, captureState, captureSessionID);
}

bool RecordingSessionContext::acceptsCaptureEvent(const std::optional<QString> &sessionID,
    const TranscriptionState &state, const CaptureState &captureState,
    const std::optional<QString> &captureSessionID) const
{
    if (phase.kind == PhaseKind::idle)
        return !sessionID.has_value();
    return ownsCaptureSession(sessionID, state, captureState, captureSessionID);
}

bool RecordingSessionContext::acceptsPipelineResult(
    const std::optional<QString> &sessionID, const std::optional<QString> &resultSessionID) const
{
    return matchesSession(sessionID) && (!resultSessionID || resultSessionID == sessionID);
}

} // namespace murmelo
