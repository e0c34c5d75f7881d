#include "Onboarding/OnboardingManager.h"

#include "Services/Audio/AudioCaptureService.h"

namespace murmelo {

OnboardingManager::OnboardingManager(AudioCaptureService *audioCapture, QObject *parent)
    : QObject(parent), m_audioCapture(audioCapture)
{
}

} // namespace murmelo
