#pragma once

#include "Cloud/SharedCloudClientError.h"

#include <QString>

#include <variant>

namespace murmelo {

enum class MurmeloCloudClientErrorKind {
    forbidden,
    badRequest,
    conflict,
    rateLimited,
    backendFailure,
    unauthorized,
    invalidResponse,
};

// The one error of the application's cloud client, with the sentence the user reads.
struct MurmeloCloudClientError {
    MurmeloCloudClientErrorKind kind = MurmeloCloudClientErrorKind::backendFailure;
    // The backend's message, for the first five cases; empty for the other two.
    QString message;

    bool operator==(const MurmeloCloudClientError &) const = default;
    QString description() const;

    static MurmeloCloudClientError make(MurmeloCloudClientErrorKind kind, QString message = {});
    static MurmeloCloudClientError unsupportedRewriteBackend();
};

// What a cloud client operation fails with: its own error, or, unchanged, the
// access-token provider's failure or a transport failure it does not map (no
// connection, time-out, cancellation).
using MurmeloCloudClientFailure
    = std::variant<MurmeloCloudClientError, SharedCloudAccessTokenError, SharedBackendError>;

QString describe(const MurmeloCloudClientFailure &failure);

} // namespace murmelo
