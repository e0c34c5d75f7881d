#pragma once

#include "Services/Audio/AudioInputDevice.h"

#include <QList>

#include <optional>

namespace murmelo {

// What the device monitor publishes: what changed, and the complete current list
// of input devices with the default among them.
struct AudioDeviceEvent {
    enum class Kind { deviceListChanged, defaultDeviceChanged };

    Kind kind = Kind::deviceListChanged;
    QList<AudioInputDevice> devices;
    std::optional<AudioInputDevice> defaultDevice; // the first device marked default
};

} // namespace murmelo
