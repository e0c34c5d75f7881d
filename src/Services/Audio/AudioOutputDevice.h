#pragma once

#include <QString>

namespace murmelo {

// One output device, the twin of AudioInputDevice.
struct AudioOutputDevice {
    QString id;
    QString name;
    bool isDefault = false;
    quint32 transportType = 0;

    bool isBluetooth() const;
    bool isBuiltIn() const;
    QString transportCategory() const;

    bool operator==(const AudioOutputDevice &) const = default;
};

} // namespace murmelo
