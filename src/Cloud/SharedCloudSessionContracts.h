#pragma once

#include "Cloud/SharedCloudRouteTimings.h"
#include "Cloud/SharedCloudVocabulary.h"
#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// The bodies and answers of the cloud-session, models, stream-token and stream-lease
// routes. Absent values are left out of bodies, never written as null.

// What the client tells the backend about the application.
struct SharedCloudClientAttribution {
    AppPlatform appPlatform = AppPlatform::macos;
    std::optional<QString> appVersion;
    std::optional<QString> buildNumber;
    bool posthogConsentGranted = false;

    bool operator==(const SharedCloudClientAttribution &) const = default;
    QJsonObject toJson() const;
    static tl::expected<SharedCloudClientAttribution, DecodingError> fromJson(const QJsonObject &object);
    // Copies the attribution's fields into a body; nothing without an attribution.
    static void merge(QJsonObject &body, const std::optional<SharedCloudClientAttribution> &attribution);
};

struct CloudSessionRequest {
    QSet<SharedCloudCapability> capabilities;
    SharedCloudSessionPurpose purpose = SharedCloudSessionPurpose::paid;
    std::optional<SharedCloudRewriteBackend> rewriteBackend;
    std::optional<SharedCloudClientAttribution> attribution;

    QJsonObject toJson() const;
};

struct StreamTokenRequest {
    QString deviceId;
    QString clientSessionId;
    std::optional<QString> languageHint;
    bool rewriteExpected = false;
    std::optional<SharedCloudRewriteBackend> rewriteBackend;
    std::optional<SharedCloudClientAttribution> attribution;

    QJsonObject toJson() const;
};

struct StreamLeasePatchRequest {
    enum class Event { connected, finalized, closed };
    QString leaseId;
    Event event = Event::connected;
    std::optional<SharedCloudStreamCloseStatus> status;
    std::optional<qint64> closeCode;
    std::optional<QString> closeReason;
    std::optional<qint64> latencyMs;

    QJsonObject toJson() const;
};

struct StreamLifecycleResponse {
    std::optional<SharedCloudRouteTimings> timings;
    static tl::expected<StreamLifecycleResponse, DecodingError> fromJson(const QJsonObject &object);
};

struct SharedCloudSessionResponse {
    QString cloudSessionToken;
    qint64 expiresAt = 0;
    QSet<SharedCloudCapability> capabilities;
    std::optional<SharedCloudRewriteBackend> rewriteBackend;

    bool operator==(const SharedCloudSessionResponse &) const = default;
    static tl::expected<SharedCloudSessionResponse, DecodingError> fromJson(const QJsonObject &object);
};

struct SharedCloudSessionPrewarmResult {
    QSet<SharedCloudCapability> capabilities;
    std::optional<SharedCloudRewriteBackend> rewriteBackend;
    bool cacheHit = false;
    qint64 durationMs = 0;
    std::optional<QString> missReason;
    qint64 tokenExpiresAt = 0;

    bool operator==(const SharedCloudSessionPrewarmResult &) const = default;
};

struct SharedCloudBackendState {
    bool enabled = false;
    std::optional<QString> reason;

    bool operator==(const SharedCloudBackendState &) const = default;
    QJsonObject toJson() const;
    static tl::expected<SharedCloudBackendState, DecodingError> fromJson(const QJsonValue &value);
};

struct SharedCloudModelsResponse {
    QMap<QString, SharedCloudBackendState> transcription;
    QMap<QString, SharedCloudBackendState> rewrites;

    bool operator==(const SharedCloudModelsResponse &) const = default;
    static tl::expected<SharedCloudModelsResponse, DecodingError> fromJson(const QJsonObject &object);
};

struct SharedCloudStreamTokenResponse {
    QString leaseId;
    qint64 requestId = 0;
    QString accessToken;
    qint64 expiresInSeconds = 0;
    QString websocketURL;
    QString model;
    qint64 sampleRateHz = 0;
    qint64 channelCount = 0;
    QString encoding;
    std::optional<QString> languageHint;
    std::optional<qint64> connectWindowSeconds;
    std::optional<qint64> maxStreamSeconds;
    std::optional<QString> rewriteReservationId;
    std::optional<QString> rewriteOperationToken;
    std::optional<qint64> maxTranscriptBytes;
    std::optional<qint64> maxOutputTokens;
    std::optional<QString> rewriteReservationExpiresAt;
    std::optional<SharedCloudRouteTimings> timings;

    bool operator==(const SharedCloudStreamTokenResponse &) const = default;
    static tl::expected<SharedCloudStreamTokenResponse, DecodingError> fromJson(const QJsonObject &object);
};

} // namespace murmelo
