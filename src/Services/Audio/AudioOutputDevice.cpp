#include "Services/Audio/AudioOutputDevice.h"

#include "Platform/AudioTransportType.h"
#include "Services/Audio/AudioInputDevice.h"

namespace murmelo {

bool AudioOutputDevice::isBluetooth() const
{
    return transportType == AudioTransportType::bluetooth || transportType == AudioTransportType::bluetoothLE;
}

bool AudioOutputDevice::isBuiltIn() const
{
    return transportType == AudioTransportType::builtIn;
}

QString AudioOutputDevice::transportCategory() const
{
    return audioTransportCategory(transportType, name);
}

} // namespace murmelo
