#pragma once

#include "Cloud/UrlError.h"
#include "Support/DecodingError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace murmelo {

// A failure the curl program reported that has no URL error code.
struct SharedCurlHTTPTransportError {
    QString message;
    QString errorDescription() const { return message; }
    bool operator==(const SharedCurlHTTPTransportError &) const = default;
};

// The backend's error body; only ever read.
struct SharedBackendFailurePayload {
    std::optional<QString> error;
    QString message;
    std::optional<qint64> retryAfterSeconds;

    bool operator==(const SharedBackendFailurePayload &) const = default;
    // None unless the body is a JSON object with a text "message".
    static std::optional<SharedBackendFailurePayload> decode(const QByteArray &body);
};

// An answer whose status lies outside 200 to 299.
struct SharedBackendHTTPError {
    int statusCode = 0;
    std::optional<SharedBackendFailurePayload> payload;
    bool operator==(const SharedBackendHTTPError &) const = default;
};

// An exchange that produced nothing usable.
struct SharedBackendInvalidResponseError {
    QString message;
    bool operator==(const SharedBackendInvalidResponseError &) const = default;

    static SharedBackendInvalidResponseError invalidResponse();
    static SharedBackendInvalidResponseError missingURL();
};

// A local file of a curl request could not be created, written or read.
struct SharedBackendFileError {
    QString message;
    bool operator==(const SharedBackendFileError &) const = default;
};

// Every way a backend exchange fails. Cancellation is UrlErrorCode::cancelled.
using SharedBackendError = std::variant<UrlError, SharedCurlHTTPTransportError, SharedBackendHTTPError,
    SharedBackendInvalidResponseError, DecodingError, SharedBackendFileError>;

// The sentence for the user (never holds a body or a token).
QString describe(const SharedBackendError &error);
bool isCancellation(const SharedBackendError &error);

} // namespace murmelo
