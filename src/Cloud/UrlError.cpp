#include "Cloud/UrlError.h"

namespace murmelo {

QString UrlError::message() const
{
    switch (code) {
    case UrlErrorCode::cancelled:
        return QStringLiteral("The request was cancelled.");
    case UrlErrorCode::badURL:
        return QStringLiteral("The request URL is not valid.");
    case UrlErrorCode::timedOut:
        return QStringLiteral("The request timed out.");
    case UrlErrorCode::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case UrlErrorCode::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case UrlErrorCode::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case UrlErrorCode::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case UrlErrorCode::badServerResponse:
        return QStringLiteral("The server returned a bad response.");
    case UrlErrorCode::secureConnectionFailed:
    case UrlErrorCode::serverCertificateUntrusted:
    case UrlErrorCode::serverCertificateHasBadDate:
    case UrlErrorCode::clientCertificateRejected:
        return QStringLiteral("A secure connection to the server could not be made.");
    case UrlErrorCode::requestBodyStreamExhausted:
        return QStringLiteral("The request body could not be read again.");
    case UrlErrorCode::unknown:
        break;
    }
    return QStringLiteral("The network request failed.");
}

UrlErrorCode UrlError::fromNetworkError(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::TimeoutError:
        return UrlErrorCode::timedOut;
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
        return UrlErrorCode::networkConnectionLost;
    case E::SslHandshakeFailedError:
        return UrlErrorCode::secureConnectionFailed;
    case E::HostNotFoundError:
        return UrlErrorCode::cannotFindHost;
    case E::ConnectionRefusedError:
        return UrlErrorCode::cannotConnectToHost;
    case E::OperationCanceledError:
        return UrlErrorCode::cancelled;
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
        return UrlErrorCode::notConnectedToInternet;
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        return UrlErrorCode::badURL;
    case E::ProtocolFailure:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return UrlErrorCode::badServerResponse;
    default:
        return UrlErrorCode::unknown;
    }
}

} // namespace murmelo
