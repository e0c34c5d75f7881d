#pragma once

#include "Cloud/SharedCloudRouteTimings.h"
#include "Cloud/SharedCloudSessionContracts.h"
#include "Cloud/SharedCloudVocabulary.h"
#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// The bodies and answers of the first- and second-generation cloud rewrites.

struct RewriteOperationRequest {
    QString deviceId;
    QString clientSessionId;
    SharedCloudRewriteBackend rewriteBackend = SharedCloudRewriteBackend::cerebras;
    std::optional<SharedCloudClientAttribution> attribution;

    QJsonObject toJson() const;
};

struct SharedCloudRewriteOperationResponse {
    QString rewriteReservationId;
    qint64 rewriteRequestId = 0;
    QString rewriteOperationToken;
    std::optional<qint64> maxTranscriptBytes;
    std::optional<qint64> maxOutputTokens;
    std::optional<QString> rewriteReservationExpiresAt;
    std::optional<SharedCloudRouteTimings> timings;

    bool operator==(const SharedCloudRewriteOperationResponse &) const = default;
    static tl::expected<SharedCloudRewriteOperationResponse, DecodingError> fromJson(
        const QJsonObject &object);
};

struct RewriteRequest {
    QString systemPrompt;
    QString userMessage;
    SharedCloudRewriteBackend backend = SharedCloudRewriteBackend::cerebras;
    std::optional<QString> liveStreamLeaseId;
    std::optional<QString> rewriteReservationId;
    std::optional<QString> rewriteOperationToken;
    std::optional<SharedCloudClientAttribution> attribution;

    QJsonObject toJson() const;
};

struct SharedCloudRewriteResponse {
    QString text;
    QString backendID;
    std::optional<SharedCloudRouteTimings> timings;
    // Never read from the answer: the client sets it after the call.
    std::optional<SharedCloudSessionPrewarmResult> clientSessionTimings;

    bool operator==(const SharedCloudRewriteResponse &) const = default;
    static tl::expected<SharedCloudRewriteResponse, DecodingError> fromJson(const QJsonObject &object);
};

struct RewriteV2OperationRequest {
    QString deviceId;
    QString clientSessionId;
    QString promptTemplateId;
    std::optional<QString> promptVersionId;
    std::optional<SharedCloudClientAttribution> attribution;

    QJsonObject toJson() const;
};

struct SharedCloudRewriteV2OperationResponse {
    qint64 schemaVersion = 1;
    QString operationId;
    QString rewriteRequestId;
    QUrl edgeRewriteURL;
    QString expiresAt;
    QString operationToken;
    QString promptTemplateId;
    QString promptVersionId;
    qint64 promptRevision = 0;
    QString promptContentHash;
    QString promptBundleHash;
    std::optional<QString> experimentId;
    QString provider;
    QString gateway;
    QString model;
    QString route;
    qint64 maxTranscriptBytes = 0;
    qint64 maxOutputTokens = 0;

    bool operator==(const SharedCloudRewriteV2OperationResponse &) const = default;
    // Decodes against the build's web domain.
    static tl::expected<SharedCloudRewriteV2OperationResponse, DecodingError> fromJson(
        const QJsonObject &object);
    static tl::expected<SharedCloudRewriteV2OperationResponse, DecodingError> fromJson(
        const QJsonObject &object, const QString &webDomain);
};

struct SharedCloudRewriteV2ClientTimings {
    std::optional<qint64> recordingMs;
    std::optional<qint64> stopToFinalTranscriptMs;
    std::optional<qint64> operationMintMs;

    bool operator==(const SharedCloudRewriteV2ClientTimings &) const = default;
    QJsonObject toJson() const;
    static tl::expected<SharedCloudRewriteV2ClientTimings, DecodingError> fromJson(const QJsonObject &object);
};

struct RewriteV2Request {
    SharedCloudRewriteV2OperationResponse operation;
    QString transcript;
    std::optional<QString> targetBundleId;
    SharedCloudRewriteV2ClientTimings clientTimings;

    QJsonObject toJson() const;
};

struct SharedCloudRewriteV2Response {
    qint64 schemaVersion = 1;
    QString operationId;
    QString rewriteRequestId;
    QString text;
    QString provider;
    QString gateway;
    QString model;
    QString route;
    QString promptTemplateId;
    QString promptVersionId;
    QString promptContentHash;
    QString promptBundleHash;
    std::optional<SharedCloudRouteTimings> timings;

    bool operator==(const SharedCloudRewriteV2Response &) const = default;
    static tl::expected<SharedCloudRewriteV2Response, DecodingError> fromJson(const QJsonObject &object);
};

struct SharedCloudRewriteV2TransportTiming {
    QString operationId;
    QString rewriteRequestId;
    qint64 jsonEncodeMs = 0;
    qint64 sendRawMs = 0;
    qint64 jsonDecodeMs = 0;
    qint64 requestBytes = 0;
    qint64 responseBytes = 0;

    bool operator==(const SharedCloudRewriteV2TransportTiming &) const = default;
};

// The one second-generation route this client accepts.
struct SharedCloudRewriteV2Route {
    static bool matches(
        qint64 schemaVersion, const QString &provider, const QString &gateway, const QString &route);
    // https, on the web domain, its www host, or a subdomain of it at any depth.
    static bool isApprovedEdgeRewriteURL(const QUrl &url, const QString &webDomain);
};

} // namespace murmelo
