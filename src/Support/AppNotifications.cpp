#include "Support/AppNotifications.h"

namespace murmelo {

AppNotifications &AppNotifications::shared()
{
    static AppNotifications *notifications = new AppNotifications(); // lives as long as the process
    return *notifications;
}

} // namespace murmelo
