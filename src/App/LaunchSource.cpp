#include "App/LaunchSource.h"

namespace murmelo::LaunchSources {

LaunchSource classify(const QStringList &arguments)
{
    return arguments.contains(autostartSwitch) ? LaunchSource::loginItem : LaunchSource::normal;
}

} // namespace murmelo::LaunchSources
