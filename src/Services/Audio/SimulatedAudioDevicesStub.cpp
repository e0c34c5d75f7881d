// Temporary: the device layer replaces this with the decoded test-device payload.
#include "Services/Audio/SimulatedAudioDevices.h"

#include <QtGlobal>

namespace murmelo {

bool SimulatedAudioDevices::present()
{
    return !qEnvironmentVariableIsEmpty("MURMELO_TEST_DEVICE_PAYLOAD");
}

} // namespace murmelo
