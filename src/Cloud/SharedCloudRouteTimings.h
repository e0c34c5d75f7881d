#pragma once

#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// One named stage of a backend route, in whole milliseconds.
struct SharedCloudTimingPhase {
    QString phase;
    qint64 durationMs = 0;

    bool operator==(const SharedCloudTimingPhase &) const = default;
    QJsonObject toJson() const;
    static tl::expected<SharedCloudTimingPhase, DecodingError> fromJson(const QJsonValue &value);
};

// The provider's own split of its time.
struct SharedCloudProviderTiming {
    std::optional<qint64> queueMs;
    std::optional<qint64> promptMs;
    std::optional<qint64> completionMs;
    std::optional<qint64> totalMs;

    bool operator==(const SharedCloudProviderTiming &) const = default;
    QJsonObject toJson() const;
    static tl::expected<SharedCloudProviderTiming, DecodingError> fromJson(const QJsonObject &object);
};

// The timing record of one backend answer.
struct SharedCloudRouteTimings {
    std::optional<qint64> routeMs;
    std::optional<qint64> providerMs;
    std::optional<qint64> maxCompletionTokens;
    std::optional<QList<SharedCloudTimingPhase>> phases;
    std::optional<QList<SharedCloudTimingPhase>> providerPhases;
    std::optional<SharedCloudProviderTiming> providerTiming;

    bool operator==(const SharedCloudRouteTimings &) const = default;
    QJsonObject toJson() const;
    static tl::expected<SharedCloudRouteTimings, DecodingError> fromJson(const QJsonObject &object);
    // The optional "timings" member of an answer: none when missing or null.
    static tl::expected<std::optional<SharedCloudRouteTimings>, DecodingError> member(
        const QJsonObject &answer);
};

// The edge's own timing object of a version 2 rewrite answer; only ever decoded.
struct SharedCloudRewriteV2EdgeTimings {
    static constexpr int phaseMemberCount = 14;
    // Members 1 to 14 of the edge's table, in that order.
    std::array<std::optional<qint64>, phaseMemberCount> phaseValues;
    std::optional<qint64> providerFetchMs;
    std::optional<qint64> edgeTotalMs;

    static tl::expected<SharedCloudRewriteV2EdgeTimings, DecodingError> fromJson(const QJsonObject &object);
    SharedCloudRouteTimings routeTimings() const;
};

} // namespace murmelo
