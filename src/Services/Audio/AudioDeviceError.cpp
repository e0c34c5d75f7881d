#include "Services/Audio/AudioDeviceError.h"

namespace murmelo {

QString AudioDeviceError::errorDescription() const
{
    switch (kind) {
    case Kind::setDefaultFailed:
        return QStringLiteral("Failed to set default input device (status: %1)").arg(status);
    case Kind::deviceNotFound:
        return QStringLiteral("Audio device not found");
    }
    return {};
}

} // namespace murmelo
