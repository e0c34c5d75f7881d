#pragma once

#include <QString>

namespace murmelo {

// A failure to choose the input device.
struct AudioDeviceError {
    enum class Kind { setDefaultFailed, deviceNotFound };

    Kind kind = Kind::deviceNotFound;
    int status = 0; // setDefaultFailed: the audio system's status code

    static AudioDeviceError setDefaultFailed(int status) { return {Kind::setDefaultFailed, status}; }
    static AudioDeviceError deviceNotFound() { return {Kind::deviceNotFound, 0}; }

    QString errorDescription() const;

    bool operator==(const AudioDeviceError &) const = default;
};

} // namespace murmelo
