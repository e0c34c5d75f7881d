#include "Platform/linux/LinuxMicrophoneAccess.h"

#include "Platform/linux/PulseAudioDeviceBackend.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace murmelo {

bool LinuxMicrophoneAccess::soundServerReachable()
{
    return std::make_shared<PulseAudioDeviceBackend>()->snapshot().has_value();
}

bool LinuxMicrophoneAccess::alsaCaptureDeviceExists()
{
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return false;
    bool found = false;
    for (void **hint = hints; *hint && !found; ++hint) {
        char *name = snd_device_name_get_hint(*hint, "NAME");
        char *direction = snd_device_name_get_hint(*hint, "IOID");
        // No IOID means the device does both directions.
        found
            = name && std::strcmp(name, "null") != 0 && (!direction || std::strcmp(direction, "Input") == 0);
        free(name);
        free(direction);
    }
    snd_device_name_free_hint(hints);
    return found;
}

bool LinuxMicrophoneAccess::isAuthorized()
{
    return soundServerReachable() || alsaCaptureDeviceExists();
}

QCoro::Task<bool> LinuxMicrophoneAccess::requestAccess()
{
    // Nothing to ask on Linux: the answer is the capability check.
    co_return isAuthorized();
}

std::shared_ptr<MicrophoneAccess> MicrophoneAccess::system()
{
    static const std::shared_ptr<MicrophoneAccess> access = std::make_shared<LinuxMicrophoneAccess>();
    return access;
}

} // namespace murmelo
