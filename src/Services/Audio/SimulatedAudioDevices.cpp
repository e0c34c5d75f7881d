#include "Services/Audio/SimulatedAudioDevices.h"

#include "Services/Audio/TestAudioDeviceOverrides.h"

namespace murmelo {

bool SimulatedAudioDevices::present()
{
    return TestAudioDeviceOverrides::inForce().has_value();
}

} // namespace murmelo
