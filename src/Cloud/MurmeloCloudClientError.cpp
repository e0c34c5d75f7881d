#include "Cloud/MurmeloCloudClientError.h"

namespace murmelo {

QString MurmeloCloudClientError::description() const
{
    switch (kind) {
    case MurmeloCloudClientErrorKind::unauthorized:
        return QStringLiteral("Sign in again to use Murmelo cloud processing.");
    case MurmeloCloudClientErrorKind::invalidResponse:
        return QStringLiteral("Murmelo cloud returned an invalid response.");
    default:
        return message;
    }
}

MurmeloCloudClientError MurmeloCloudClientError::make(MurmeloCloudClientErrorKind kind, QString message)
{
    if (kind == MurmeloCloudClientErrorKind::unauthorized
        || kind == MurmeloCloudClientErrorKind::invalidResponse)
        message.clear();
    return {kind, std::move(message)};
}

MurmeloCloudClientError MurmeloCloudClientError::unsupportedRewriteBackend()
{
    return make(
        MurmeloCloudClientErrorKind::badRequest, QStringLiteral("Unsupported cloud rewrite backend."));
}

QString describe(const MurmeloCloudClientFailure &failure)
{
    if (const auto *own = std::get_if<MurmeloCloudClientError>(&failure))
        return own->description();
    if (const auto *token = std::get_if<SharedCloudAccessTokenError>(&failure))
        return token->message;
    return describe(std::get<SharedBackendError>(failure));
}

} // namespace murmelo
