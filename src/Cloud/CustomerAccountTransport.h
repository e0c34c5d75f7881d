#pragma once

#include "Cloud/BackendHttpExchange.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <variant>

class QNetworkAccessManager;

namespace murmelo {

// The transport's own refusal: a request it cannot send at all.
struct CustomerAccountTransportError {
    QString message;
    QString description() const { return message; }
    bool operator==(const CustomerAccountTransportError &) const = default;
};

using CustomerAccountTransportFailure = std::variant<CustomerAccountTransportError, SharedBackendError>;

// Sends one prepared customer-account request and hands back the body and the
// response whatever the status: the caller reads the status. Per request it chooses
// the curl child or the network manager the caller passed. No retry, no fall-back
// from one transport to the other, no logging (bodies and headers are the user's).
class CustomerAccountTransport {
public:
    CustomerAccountTransport() = delete;

    // `session`: the network manager to use; none means the process-wide one.
    static QCoro::Task<tl::expected<BackendHttpResult, CustomerAccountTransportFailure>> send(
        QNetworkAccessManager *session, BackendHttpRequest request);

    // True when the request is to go through curl: not under the test runner, "https",
    // a host equal to the site host or its www host, and a path under "/api/". A
    // network manager has no protocol handler classes, so that condition always passes.
    static bool shouldUseCurlTransport(const QUrl &url, QNetworkAccessManager *session);
    static bool shouldUseCurlTransport(
        const QUrl &url, const QString &siteHost, const QProcessEnvironment &environment);
};

QString describe(const CustomerAccountTransportFailure &failure);

} // namespace murmelo
