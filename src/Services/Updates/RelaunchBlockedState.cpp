#include "Services/Updates/RelaunchBlockedState.h"

#include "Services/Transcription/TranscriptionManager.h"

namespace murmelo {

RelaunchBlockedState::RelaunchBlockedState(TranscriptionManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{
    connect(manager, &TranscriptionManager::stateChanged, this, &RelaunchBlockedState::recompute);
    connect(manager, &TranscriptionManager::processingSavedRecordingIDChanged, this,
            &RelaunchBlockedState::recompute);
    m_value = isBlocked(*manager);
}

bool RelaunchBlockedState::isBlocked(const TranscriptionManager &manager)
{
    const TranscriptionState state = manager.state();
    return state.isRecordingActive() || state.kind == TranscriptionState::Kind::processing
        || !manager.processingSavedRecordingID().isEmpty();
}

void RelaunchBlockedState::recompute()
{
    const bool blocked = isBlocked(*m_manager);
    if (blocked == m_value)
        return;
    m_value = blocked;
    Q_EMIT valueChanged(blocked);
}

} // namespace murmelo
