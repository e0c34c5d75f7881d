#pragma once

#include <QUrl>

namespace murmelo {

// The cloud client's six route addresses.
struct SharedCloudEndpointSet {
    QUrl modelsURL;
    QUrl sessionURL;
    QUrl rewriteOperationURL;
    QUrl rewriteV2OperationURL;
    QUrl rewritesURL;
    QUrl streamTokenURL;

    bool operator==(const SharedCloudEndpointSet &) const = default;

    // The six relative paths appended to `base` with one slash between; an empty base
    // gives empty addresses.
    static SharedCloudEndpointSet fromBase(const QUrl &base);
};

} // namespace murmelo
