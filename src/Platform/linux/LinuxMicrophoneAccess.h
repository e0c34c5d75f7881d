#pragma once

#include "Platform/MicrophoneAccess.h"

namespace murmelo {

// Recording is possible when the sound server answers, or, without one, when ALSA
// lists a capture device.
class LinuxMicrophoneAccess final : public MicrophoneAccess {
public:
    bool isAuthorized() override;
    QCoro::Task<bool> requestAccess() override;

    static bool soundServerReachable();
    static bool alsaCaptureDeviceExists();
};

} // namespace murmelo
