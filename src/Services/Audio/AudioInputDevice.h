#pragma once

#include <QString>

namespace murmelo {

// One input device as the whole program passes it around, named by its persistent
// id (the sound server's source name).
struct AudioInputDevice {
    QString id;
    QString name;
    bool isDefault = false; // the default input when the list was read
    quint32 transportType = 0; // an AudioTransportType code; 0 when unknown

    bool isBluetooth() const;
    bool isBuiltIn() const;
    // "bluetooth", "builtin", "aggregate", "usb" or "other".
    QString transportCategory() const;

    bool operator==(const AudioInputDevice &) const = default;
};

// The transport tag of a device with this transport code and name.
QString audioTransportCategory(quint32 transportType, const QString &name);

} // namespace murmelo
