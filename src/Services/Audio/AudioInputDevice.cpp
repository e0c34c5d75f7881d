#include "Services/Audio/AudioInputDevice.h"

#include "Platform/AudioTransportType.h"

namespace murmelo {

QString audioTransportCategory(quint32 transportType, const QString &name)
{
    if (AudioTransportType::isBluetooth(transportType))
        return QStringLiteral("bluetooth");
    if (AudioTransportType::isBuiltIn(transportType))
        return QStringLiteral("builtin");
    if (name.toLower().contains(QLatin1String("aggregate")))
        return QStringLiteral("aggregate");
    if (transportType == AudioTransportType::usb)
        return QStringLiteral("usb");
    if (transportType == AudioTransportType::aggregate)
        return QStringLiteral("aggregate");
    return QStringLiteral("other");
}

bool AudioInputDevice::isBluetooth() const
{
    return AudioTransportType::isBluetooth(transportType);
}

bool AudioInputDevice::isBuiltIn() const
{
    return AudioTransportType::isBuiltIn(transportType);
}

QString AudioInputDevice::transportCategory() const
{
    return audioTransportCategory(transportType, name);
}

} // namespace murmelo
