#pragma once

#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// One finished cloud rewrite. JSON keys are the field names; an absent optional is
// left out, never null; reading fails as a whole on a missing, null or mistyped
// required key.
struct MurmeloCloudRewriteResult {
    struct TimingPhase {
        QString phase;
        qint64 durationMs = 0;

        bool operator==(const TimingPhase &) const = default;
        QJsonObject toJson() const;
        static tl::expected<TimingPhase, DecodingError> fromJson(const QJsonValue &value);
    };

    struct ProviderTiming {
        std::optional<qint64> queueMs;
        std::optional<qint64> promptMs;
        std::optional<qint64> completionMs;
        std::optional<qint64> totalMs;

        bool operator==(const ProviderTiming &) const = default;
        QJsonObject toJson() const;
        static tl::expected<ProviderTiming, DecodingError> fromJson(const QJsonObject &object);
    };

    struct Timings {
        std::optional<qint64> routeMs;
        std::optional<qint64> providerMs;
        std::optional<qint64> maxCompletionTokens;
        // An absent list and an empty list stay different.
        std::optional<QList<TimingPhase>> phases;
        std::optional<QList<TimingPhase>> providerPhases;
        std::optional<ProviderTiming> providerTiming;

        bool operator==(const Timings &) const = default;
        QJsonObject toJson() const;
        static tl::expected<Timings, DecodingError> fromJson(const QJsonObject &object);
    };

    struct ClientSessionTimings {
        QString capability;
        bool cacheHit = false;
        std::optional<QString> missReason;
        qint64 durationMs = 0;
        qint64 expiresAt = 0;
        // Built as the negation of cacheHit (a new session was minted for the request).
        bool postStopSessionMintDetected = false;

        bool operator==(const ClientSessionTimings &) const = default;
        QJsonObject toJson() const;
        static tl::expected<ClientSessionTimings, DecodingError> fromJson(const QJsonObject &object);
    };

    QString text;
    QString backendID;
    std::optional<Timings> timings;
    std::optional<ClientSessionTimings> clientSessionTimings;

    bool operator==(const MurmeloCloudRewriteResult &) const = default;
    QJsonObject toJson() const;
    static tl::expected<MurmeloCloudRewriteResult, DecodingError> fromJson(const QJsonObject &object);
};

} // namespace murmelo
