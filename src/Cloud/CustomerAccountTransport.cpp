#include "Cloud/CustomerAccountTransport.h"

#include "Cloud/CurlHTTPTransport.h"
#include "Cloud/SharedBackendTransport.h"
#include "Support/ServiceHosts.h"

namespace murmelo {

QCoro::Task<tl::expected<BackendHttpResult, CustomerAccountTransportFailure>> CustomerAccountTransport::send(
    QNetworkAccessManager *session, BackendHttpRequest request)
{
    using Result = tl::expected<BackendHttpResult, CustomerAccountTransportFailure>;
    if (request.url.isEmpty() || !request.url.isValid())
        co_return Result(tl::unexpect,
            CustomerAccountTransportError {QStringLiteral("Murmelo could not create the request URL.")});
    // One co_await per statement: GCC mishandles co_await inside a conditional expression.
    BackendHttpOutcome outcome;
    if (shouldUseCurlTransport(request.url, session))
        outcome = co_await CurlHTTPTransport::load(std::move(request));
    else
        outcome = co_await SharedBackendTransport::sendRaw(
            std::move(request), SharedBackendTransport::TransportPolicy::urlSessionAuthoritative, session);
    if (!outcome)
        co_return Result(tl::unexpect, outcome.error());
    co_return std::move(*outcome);
}

bool CustomerAccountTransport::shouldUseCurlTransport(const QUrl &url, QNetworkAccessManager *)
{
    return shouldUseCurlTransport(
        url, ServiceHosts::current().websiteHost, QProcessEnvironment::systemEnvironment());
}

bool CustomerAccountTransport::shouldUseCurlTransport(
    const QUrl &url, const QString &siteHost, const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("XCTestConfigurationFilePath")))
        return false;
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    if (siteHost.isEmpty() || (host != siteHost && host != QStringLiteral("www.") + siteHost))
        return false;
    return url.path().startsWith(QLatin1String("/api/"));
}

QString describe(const CustomerAccountTransportFailure &failure)
{
    if (const auto *own = std::get_if<CustomerAccountTransportError>(&failure))
        return own->description();
    return describe(std::get<SharedBackendError>(failure));
}

} // namespace murmelo
