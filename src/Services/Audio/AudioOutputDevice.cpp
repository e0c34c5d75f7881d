#include "Services/Audio/AudioOutputDevice.h"

#include "Platform/AudioTransportType.h"
#include "Services/Audio/AudioInputDevice.h"

namespace murmelo {

bool AudioOutputDevice::isBluetooth() const
{
    return AudioTransportType::isBluetooth(transportType);
}

bool AudioOutputDevice::isBuiltIn() const
{
    return AudioTransportType::isBuiltIn(transportType);
}

QString AudioOutputDevice::transportCategory() const
{
    return audioTransportCategory(transportType, name);
}

} // namespace murmelo
