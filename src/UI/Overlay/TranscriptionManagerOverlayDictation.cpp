#include "UI/Overlay/TranscriptionManagerOverlayDictation.h"

#include "Services/Audio/AudioCaptureService.h"
#include "Services/Transcription/TranscriptionManager.h"
#include "Support/Logger.h"

namespace murmelo {

TranscriptionManagerOverlayDictation::TranscriptionManagerOverlayDictation(
    TranscriptionManager &manager, QObject *parent)
    : StatusOverlayDictation(parent)
    , m_manager(&manager)
    , m_lastState(manager.state().kind)
{
    connect(&manager, &TranscriptionManager::stateChanged, this, [this] {
        const auto previous = m_lastState;
        m_lastState = state();
        if (previous != m_lastState)
            Q_EMIT stateChanged(previous, m_lastState);
        Q_EMIT changed();
    });
    for (auto signal :
        {&TranscriptionManager::isRecordingChanged, &TranscriptionManager::isProcessingSavedRecordingChanged,
            &TranscriptionManager::isMeetingRecordingActiveChanged,
            &TranscriptionManager::activeCaptureIssueChanged})
        connect(&manager, signal, this, &StatusOverlayDictation::changed);
    if (auto *audio = manager.audioCaptureService())
        connect(audio, &AudioCaptureService::currentLevelChanged, this,
            [this, audio] { Q_EMIT levelChanged(audio->currentLevel()); });
}

TranscriptionState::Kind TranscriptionManagerOverlayDictation::state() const
{
    return m_manager ? m_manager->state().kind : TranscriptionState::Kind::ready;
}

bool TranscriptionManagerOverlayDictation::isRecording() const
{
    return m_manager && m_manager->isRecording();
}

bool TranscriptionManagerOverlayDictation::isProcessingSavedRecording() const
{
    return m_manager && m_manager->isProcessingSavedRecording();
}

bool TranscriptionManagerOverlayDictation::isMeetingRecordingActive() const
{
    return m_manager && m_manager->isMeetingRecordingActive();
}

std::optional<CaptureIssueCode> TranscriptionManagerOverlayDictation::activeCaptureIssue() const
{
    if (!m_manager || !m_manager->activeCaptureIssue())
        return std::nullopt;
    return m_manager->activeCaptureIssue()->code;
}

double TranscriptionManagerOverlayDictation::currentLevel() const
{
    if (!m_manager || !m_manager->audioCaptureService())
        return 0;
    return m_manager->audioCaptureService()->currentLevel();
}

bool TranscriptionManagerOverlayDictation::canPauseRecording() const
{
    return hooks.canPauseRecording && hooks.canPauseRecording();
}

void TranscriptionManagerOverlayDictation::run(const std::function<void()> &hook, const char *operation)
{
    if (!hook) {
        Logger::warning(QStringLiteral("Status overlay action unavailable: %1").arg(QLatin1String(operation)),
            LogCategory::ui);
        return;
    }
    hook();
}

void TranscriptionManagerOverlayDictation::finishRecordingFromOverlay()
{
    run(hooks.finishRecordingFromOverlay, "finish");
}

void TranscriptionManagerOverlayDictation::pauseRecording()
{
    run(hooks.pauseRecording, "pause");
}

void TranscriptionManagerOverlayDictation::resumeRecording()
{
    run(hooks.resumeRecording, "resume");
}

void TranscriptionManagerOverlayDictation::discardRecording()
{
    run(hooks.discardRecording, "discard");
}

void TranscriptionManagerOverlayDictation::toggleRecordingFromOverlay()
{
    run(hooks.toggleRecordingFromOverlay, "toggle");
}

bool TranscriptionManagerOverlayDictation::openWindow(const QString &id)
{
    if (!hooks.openWindow)
        return false;
    hooks.openWindow(id);
    return true;
}

} // namespace murmelo
