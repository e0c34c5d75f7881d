#pragma once

#include "Services/Audio/Capture/ManifestCoding.h"

#include <QJsonObject>
#include <QString>

namespace murmelo {

struct AudioInputDevice;

// The input device in use when a segment began, as the manifest records it.
struct DeviceInfo {
    QString uid;
    QString name;
    bool isBluetooth = false;

    // uid "unknown", name "Unknown": a device that could not be identified.
    static const DeviceInfo &unknown();
    static DeviceInfo fromDevice(const AudioInputDevice &device);

    QJsonObject toJson() const;
    static ManifestCoding::Read<DeviceInfo> fromJson(const QJsonObject &object, const QString &context);

    bool operator==(const DeviceInfo &) const = default;
};

} // namespace murmelo
