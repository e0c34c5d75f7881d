#include "Cloud/SharedCloudClientError.h"

namespace murmelo {

QString SharedCloudClientError::description() const
{
    switch (kind) {
    case SharedCloudClientErrorKind::unauthorized:
        return QStringLiteral("Cloud request was not authorized.");
    case SharedCloudClientErrorKind::invalidResponse:
        return QStringLiteral("Murmelo got an invalid cloud response.");
    default:
        return message;
    }
}

SharedCloudClientError SharedCloudClientError::make(SharedCloudClientErrorKind kind, QString message)
{
    if (kind == SharedCloudClientErrorKind::unauthorized
        || kind == SharedCloudClientErrorKind::invalidResponse)
        message.clear();
    return {kind, std::move(message)};
}

QString describe(const SharedCloudClientFailure &failure)
{
    if (const auto *client = std::get_if<SharedCloudClientError>(&failure))
        return client->description();
    if (const auto *token = std::get_if<SharedCloudAccessTokenError>(&failure))
        return token->message;
    return describe(std::get<SharedBackendError>(failure));
}

SharedCloudClientFailure cloudClientError(const SharedBackendError &error)
{
    using K = SharedCloudClientErrorKind;
    if (const auto *http = std::get_if<SharedBackendHTTPError>(&error)) {
        const QString message
            = http->payload ? http->payload->message : QStringLiteral("Cloud backend request failed.");
        switch (http->statusCode) {
        case 400:
            return SharedCloudClientError::make(K::badRequest, message);
        case 401:
            return SharedCloudClientError::make(K::unauthorized);
        case 403:
            return SharedCloudClientError::make(K::forbidden, message);
        case 409:
            return SharedCloudClientError::make(K::conflict, message);
        case 429:
            return SharedCloudClientError::make(K::rateLimited, message);
        default:
            return SharedCloudClientError::make(K::backendFailure, message);
        }
    }
    if (std::holds_alternative<DecodingError>(error)
        || std::holds_alternative<SharedBackendInvalidResponseError>(error)
        || std::holds_alternative<SharedCurlHTTPTransportError>(error))
        return SharedCloudClientError::make(K::invalidResponse);
    return error;
}

} // namespace murmelo
