#pragma once

#include "Cloud/SharedCloudRewriteContracts.h"
#include "Support/DecodingError.h"
#include "Support/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// The application's records of the backend's stream and rewrite-operation answers.
// JSON keys are the field names; an absent optional is left out, never null; reading
// fails as a whole on a missing, null or mistyped required key.

struct MurmeloCloudRouteTimingPhase {
    QString phase;
    qint64 durationMs = 0;

    bool operator==(const MurmeloCloudRouteTimingPhase &) const = default;
    QJsonObject toJson() const;
    static tl::expected<MurmeloCloudRouteTimingPhase, DecodingError> fromJson(const QJsonValue &value);
};

struct MurmeloCloudStreamRouteTimings {
    std::optional<qint64> routeMs;
    // An absent list and an empty list stay different.
    std::optional<QList<MurmeloCloudRouteTimingPhase>> phases;
    std::optional<QList<MurmeloCloudRouteTimingPhase>> providerPhases;

    bool operator==(const MurmeloCloudStreamRouteTimings &) const = default;
    QJsonObject toJson() const;
    static tl::expected<MurmeloCloudStreamRouteTimings, DecodingError> fromJson(const QJsonObject &object);
};

// The lease of one live transcription stream; read from JSON, never written.
struct MurmeloCloudStreamTokenResponse {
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
    std::optional<MurmeloCloudStreamRouteTimings> timings;

    bool operator==(const MurmeloCloudStreamTokenResponse &) const = default;
    static tl::expected<MurmeloCloudStreamTokenResponse, DecodingError> fromJson(const QJsonObject &object);
};

// The answer to a first-generation rewrite reservation; read from JSON, never written.
struct MurmeloCloudRewriteOperationResponse {
    QString rewriteReservationId;
    qint64 rewriteRequestId = 0;
    QString rewriteOperationToken;
    std::optional<qint64> maxTranscriptBytes;
    std::optional<qint64> maxOutputTokens;
    std::optional<QString> rewriteReservationExpiresAt;
    std::optional<MurmeloCloudStreamRouteTimings> timings;

    bool operator==(const MurmeloCloudRewriteOperationResponse &) const = default;
    static tl::expected<MurmeloCloudRewriteOperationResponse, DecodingError> fromJson(
        const QJsonObject &object);
};

// A reserved version 2 operation exactly as the shared contracts decoded it; the
// application carries it from the reservation to the rewrite.
struct MurmeloCloudRewriteV2OperationResponse {
    SharedCloudRewriteV2OperationResponse operation;

    bool operator==(const MurmeloCloudRewriteV2OperationResponse &) const = default;
};

enum class MurmeloCloudStreamCloseStatus { completed, failed, cancelled };
template <> struct EnumStrings<MurmeloCloudStreamCloseStatus> {
    static constexpr std::array entries {EnumEntry {MurmeloCloudStreamCloseStatus::completed, "completed"},
        EnumEntry {MurmeloCloudStreamCloseStatus::failed, "failed"},
        EnumEntry {MurmeloCloudStreamCloseStatus::cancelled, "cancelled"}};
};
// The bare JSON string of the status; it is only ever written.
QJsonValue toJson(MurmeloCloudStreamCloseStatus status);
// Both sets hold the same three raw values, so this cannot fail.
SharedCloudStreamCloseStatus sharedCloseStatus(MurmeloCloudStreamCloseStatus status);

struct MurmeloCloudSessionPrewarmResult {
    QString capability;
    bool cacheHit = false;
    qint64 durationMs = 0;
    std::optional<QString> missReason;
    qint64 tokenExpiresAt = 0;
};

} // namespace murmelo
