#pragma once

#include <QString>
#include <QUrl>

namespace murmelo {

// The application's service addresses. Every backend address comes from
// SharedServiceEndpoints, so the application and the shared contracts never disagree;
// only the product-analytics host is the application's own build setting. An address
// on a host that is not configured is empty.
class ServiceEndpoints {
public:
    ServiceEndpoints() = delete;

    // "https://<host>" of the product-analytics ingestion service; empty when the build
    // names no host.
    static QString analyticsHost();
    static QUrl metricsBaseURL();
    static QUrl customerAccountBaseURL();
    static QUrl acquisitionBindURL();
    static QUrl acquisitionNativeOpenURL();
    static QUrl accountActivityURL();
    static QUrl accountActivationURL();
    static QUrl runtimeConfigURL();

    // A route under the customer-account base; the route may repeat the base's "api"
    // segment and carry slashes at either end. Empty when the base is.
    static QUrl customerAccountURL(const QString &path);
    // The pure rule: the route that `path` names under the base.
    static QString customerAccountRoute(const QString &path);
};

} // namespace murmelo
