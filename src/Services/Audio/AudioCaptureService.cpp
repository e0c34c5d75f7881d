#include "Services/Audio/AudioCaptureService.h"

#include "Platform/MicrophoneAccess.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace murmelo {

AudioCaptureService::AudioCaptureService(std::shared_ptr<MicrophoneAccess> access, QObject *parent)
    : QObject(parent)
    , m_access(access ? std::move(access) : MicrophoneAccess::system())
{
    m_permissionGranted = false;
    m_currentLevel = 0.0;
    refreshPermissionStatus();
}

AudioCaptureService::~AudioCaptureService() = default;

void AudioCaptureService::refreshPermissionStatus()
{
    m_permissionGranted
        = m_access->authorizationStatus() == MicrophoneAccess::AuthorizationStatus::authorized;
}

void AudioCaptureService::requestPermission(std::function<void(bool granted)> completion)
{
    switch (m_access->authorizationStatus()) {
    case MicrophoneAccess::AuthorizationStatus::authorized:
        m_permissionGranted = true;
        if (completion)
            completion(true);
        return;
    case MicrophoneAccess::AuthorizationStatus::denied:
        m_permissionGranted = false;
        if (completion)
            completion(false);
        return;
    case MicrophoneAccess::AuthorizationStatus::notDetermined:
        break;
    }
    auto ask = [](QPointer<AudioCaptureService> self, std::shared_ptr<MicrophoneAccess> access,
                   std::function<void(bool)> completion) -> QCoro::Task<void> {
        QCoro::Task<bool> asking = access->requestAccess();
        const bool granted = co_await std::move(asking);
        if (self)
            self->m_permissionGranted = granted;
        if (completion)
            completion(granted);
    };
    ask(QPointer<AudioCaptureService>(this), m_access, std::move(completion));
}

} // namespace murmelo
