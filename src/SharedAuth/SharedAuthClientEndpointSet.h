#pragma once

#include <QUrl>

namespace murmelo {

// The sign-in client's three backend addresses (SharedAuthClient::EndpointSet).
struct SharedAuthClientEndpointSet {
    QUrl authEmailStartURL;
    QUrl accountMarketingOptInURL;
    QUrl accountDeleteURL;

    bool operator==(const SharedAuthClientEndpointSet &) const = default;
};

} // namespace murmelo
