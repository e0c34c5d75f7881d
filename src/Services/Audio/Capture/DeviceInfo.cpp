#include "Services/Audio/Capture/DeviceInfo.h"

#include "Services/Audio/AudioInputDevice.h"

namespace murmelo {

const DeviceInfo &DeviceInfo::unknown()
{
    static const DeviceInfo device {QStringLiteral("unknown"), QStringLiteral("Unknown"), false};
    return device;
}

DeviceInfo DeviceInfo::fromDevice(const AudioInputDevice &device)
{
    return {device.id, device.name, device.isBluetooth()};
}

QJsonObject DeviceInfo::toJson() const
{
    return {{QStringLiteral("uid"), uid}, {QStringLiteral("name"), name},
        {QStringLiteral("is_bluetooth"), isBluetooth}};
}

ManifestCoding::Read<DeviceInfo> DeviceInfo::fromJson(const QJsonObject &object, const QString &context)
{
    const auto uid = ManifestCoding::requiredString(object, QStringLiteral("uid"), context);
    if (!uid)
        return tl::unexpected(uid.error());
    const auto name = ManifestCoding::requiredString(object, QStringLiteral("name"), context);
    if (!name)
        return tl::unexpected(name.error());
    const auto bluetooth = ManifestCoding::requiredBool(object, QStringLiteral("is_bluetooth"), context);
    if (!bluetooth)
        return tl::unexpected(bluetooth.error());
    return DeviceInfo {*uid, *name, *bluetooth};
}

} // namespace murmelo
