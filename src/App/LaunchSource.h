#pragma once

#include <QStringList>

namespace murmelo {

// How the application was started: by the user, or by the desktop's autostart entry,
// whose command line carries the switch.
enum class LaunchSource { normal, loginItem };

namespace LaunchSources {

inline const QString autostartSwitch = QStringLiteral("--autostart");

LaunchSource classify(const QStringList &arguments);

} // namespace LaunchSources

} // namespace murmelo
