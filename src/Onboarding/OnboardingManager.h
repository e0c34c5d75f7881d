#pragma once

#include "Services/Audio/AudioCaptureService.h"

#include <QObject>
#include <QPointer>

namespace murmelo {



// Drives the first-run flow; created once by the application with the transcription
// manager's audio capture service.
class OnboardingManager : public QObject {
    Q_OBJECT
public:
    explicit OnboardingManager(AudioCaptureService *audioCapture = nullptr, QObject *parent = nullptr);

    AudioCaptureService *audioCapture() const { return m_audioCapture; }

private:
    QPointer<AudioCaptureService> m_audioCapture;
};

} // namespace murmelo
