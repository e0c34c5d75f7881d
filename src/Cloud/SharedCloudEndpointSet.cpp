#include "Cloud/SharedCloudEndpointSet.h"

namespace murmelo {

SharedCloudEndpointSet SharedCloudEndpointSet::fromBase(const QUrl &base)
{
    if (base.isEmpty())
        return {};
    const auto appended = [&base](const char *relative) {
        QUrl url = base;
        QString path = base.path();
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        url.setPath(path + QLatin1String(relative));
        return url;
    };
    return {appended("cloud/models"), appended("cloud/session"), appended("cloud/rewrite-operation"),
        appended("cloud/v2/rewrite-operation"), appended("cloud/rewrites"), appended("cloud/stream-token")};
}

} // namespace murmelo
