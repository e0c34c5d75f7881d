#pragma once

#include "Cloud/SharedBackendError.h"

#include <QString>

#include <variant>

namespace murmelo {

// How the cloud client reports a backend answer it cannot use.
enum class SharedCloudClientErrorKind {
    forbidden,
    badRequest,
    conflict,
    rateLimited,
    backendFailure,
    unauthorized,
    invalidResponse,
};

struct SharedCloudClientError {
    SharedCloudClientErrorKind kind = SharedCloudClientErrorKind::backendFailure;
    // For the cases that carry one.
    QString message;

    bool operator==(const SharedCloudClientError &) const = default;
    QString description() const;

    static SharedCloudClientError make(SharedCloudClientErrorKind kind, QString message = {});
};

// The access-token provider's failure, passed to the caller unchanged.
struct SharedCloudAccessTokenError {
    QString message;
    bool operator==(const SharedCloudAccessTokenError &) const = default;
};

// Every failure of a cloud client operation: the client's own errors, the provider's,
// and the transport failures it does not map (no connection, time-out, cancellation).
using SharedCloudClientFailure
    = std::variant<SharedCloudClientError, SharedCloudAccessTokenError, SharedBackendError>;

QString describe(const SharedCloudClientFailure &failure);

// Maps a failure of a request the client sent.
SharedCloudClientFailure cloudClientError(const SharedBackendError &error);

} // namespace murmelo
