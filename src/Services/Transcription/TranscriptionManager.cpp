#include "Services/Transcription/TranscriptionManager.h"

#include "Services/Audio/AudioCaptureService.h"

namespace murmelo {

TranscriptionManager::TranscriptionManager(QObject *parent)
    : QObject(parent)
    , m_audioCapture(new AudioCaptureService(nullptr, this))
{
}

TranscriptionManager::~TranscriptionManager() = default;

void TranscriptionManager::updateState(const TranscriptionState &state)
{
    if (m_state.value() == state)
        return;
    m_state = state;
}

} // namespace murmelo
