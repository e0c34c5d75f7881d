#include "Services/Audio/AudioInputDevice.h"

#include "Platform/AudioTransportType.h"

namespace murmelo {

QString audioTransportCategory(quint32 transportType, const QString &name)
{
    if (transportType == AudioTransportType::bluetooth || transportType == AudioTransportType::bluetoothLE)
        return QStringLiteral("bluetooth");
    if (transportType == AudioTransportType::builtIn)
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
    return transportType == AudioTransportType::bluetooth || transportType == AudioTransportType::bluetoothLE;
}

bool AudioInputDevice::isBuiltIn() const
{
    return transportType == AudioTransportType::builtIn;
}

QString AudioInputDevice::transportCategory() const
{
    return audioTransportCategory(transportType, name);
}

} // namespace murmelo
