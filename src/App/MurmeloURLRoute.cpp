#include "App/MurmeloURLRoute.h"

namespace murmelo::MurmeloURLRoutes {

std::optional<MurmeloURLRoute> fromURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != scheme)
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    if (host == QLatin1String("history"))
        return MurmeloURLRoute::home;
    return enumFromString<MurmeloURLRoute>(host);
}

} // namespace murmelo::MurmeloURLRoutes
