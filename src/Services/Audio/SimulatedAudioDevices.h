#pragma once

namespace murmelo {

// Simulated input devices for tests: overrides installed at run time, else the
// payload of MURMELO_TEST_DEVICE_PAYLOAD.
class SimulatedAudioDevices {
public:
    // True when overrides are installed or the environment payload decodes.
    static bool present();
};

} // namespace murmelo
