#include "SharedAuth/SharedEmailAuthCore.h"

namespace murmelo {

QString SharedEmailAuthCore::pendingMessage()
{
    return QStringLiteral("Check your email for a code or sign-in link.");
}

bool SharedEmailAuthCore::isExpectedOfflineTransportError(SharedEmailAuthError error)
{
    return error == SharedEmailAuthError::networkUnavailable;
}

bool SharedEmailAuthCore::isExpectedOfflineTransportError(UrlErrorCode code)
{
    switch (code) {
    case UrlErrorCode::notConnectedToInternet:
    case UrlErrorCode::networkConnectionLost:
    case UrlErrorCode::timedOut:
    case UrlErrorCode::secureConnectionFailed:
    case UrlErrorCode::serverCertificateUntrusted:
    case UrlErrorCode::clientCertificateRejected:
    case UrlErrorCode::serverCertificateHasBadDate:
        return true;
    default:
        return false;
    }
}

bool SharedEmailAuthCore::isExpectedOfflineTransportError(const SharedBackendError &error)
{
    const auto *url = std::get_if<UrlError>(&error);
    return url && isExpectedOfflineTransportError(url->code);
}

std::optional<QString> flowValue(SharedEmailAuthFlowIntent)
{
    return std::nullopt;
}

std::optional<QString> sessionID(SharedEmailAuthFlowIntent)
{
    return std::nullopt;
}

bool preservesPendingMarketingDOI(SharedEmailAuthFlowIntent)
{
    return false;
}

} // namespace murmelo
