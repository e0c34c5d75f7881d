#include "Cloud/MurmeloCloudStreamContracts.h"

#include "Cloud/MurmeloCloudJson.h"

namespace murmelo {

using namespace cloudjson;

QJsonObject MurmeloCloudRouteTimingPhase::toJson() const
{
    return {{QStringLiteral("phase"), phase}, {QStringLiteral("durationMs"), durationMs}};
}

tl::expected<MurmeloCloudRouteTimingPhase, DecodingError> MurmeloCloudRouteTimingPhase::fromJson(
    const QJsonValue &value)
{
    const auto object = objectOf(value, "A timing phase");
    if (!object)
        return tl::unexpected(object.error());
    StrictJsonReader reader(*object);
    MurmeloCloudRouteTimingPhase result {reader.string("phase"), reader.integer("durationMs")};
    if (reader.failed())
        return tl::unexpected(reader.error());
    return result;
}

QJsonObject MurmeloCloudStreamRouteTimings::toJson() const
{
    QJsonObject object;
    insertOptional(object, "routeMs", routeMs);
    insertList(object, "phases", phases);
    insertList(object, "providerPhases", providerPhases);
    return object;
}

tl::expected<MurmeloCloudStreamRouteTimings, DecodingError> MurmeloCloudStreamRouteTimings::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    MurmeloCloudStreamRouteTimings result;
    result.routeMs = reader.optionalInteger("routeMs");
    if (reader.failed())
        return tl::unexpected(reader.error());
    auto phases = readList<MurmeloCloudRouteTimingPhase>(reader, "phases");
    if (!phases)
        return tl::unexpected(phases.error());
    auto providerPhases = readList<MurmeloCloudRouteTimingPhase>(reader, "providerPhases");
    if (!providerPhases)
        return tl::unexpected(providerPhases.error());
    result.phases = std::move(*phases);
    result.providerPhases = std::move(*providerPhases);
    return result;
}

tl::expected<MurmeloCloudStreamTokenResponse, DecodingError> MurmeloCloudStreamTokenResponse::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    MurmeloCloudStreamTokenResponse result;
    result.leaseId = reader.string("leaseId");
    result.requestId = reader.integer("requestId");
    result.accessToken = reader.string("accessToken");
    result.expiresInSeconds = reader.integer("expiresInSeconds");
    result.websocketURL = reader.string("websocketURL");
    result.model = reader.string("model");
    result.sampleRateHz = reader.integer("sampleRateHz");
    result.channelCount = reader.integer("channelCount");
    result.encoding = reader.string("encoding");
    result.languageHint = reader.optionalString("languageHint");
    result.connectWindowSeconds = reader.optionalInteger("connectWindowSeconds");
    result.maxStreamSeconds = reader.optionalInteger("maxStreamSeconds");
    result.rewriteReservationId = reader.optionalString("rewriteReservationId");
    result.rewriteOperationToken = reader.optionalString("rewriteOperationToken");
    result.maxTranscriptBytes = reader.optionalInteger("maxTranscriptBytes");
    result.maxOutputTokens = reader.optionalInteger("maxOutputTokens");
    result.rewriteReservationExpiresAt = reader.optionalString("rewriteReservationExpiresAt");
    auto timings = readRecord<MurmeloCloudStreamRouteTimings>(reader, "timings");
    if (!timings)
        return tl::unexpected(timings.error());
    result.timings = std::move(*timings);
    return result;
}

tl::expected<MurmeloCloudRewriteOperationResponse, DecodingError>
MurmeloCloudRewriteOperationResponse::fromJson(const QJsonObject &object)
{
    StrictJsonReader reader(object);
    MurmeloCloudRewriteOperationResponse result;
    result.rewriteReservationId = reader.string("rewriteReservationId");
    result.rewriteRequestId = reader.integer("rewriteRequestId");
    result.rewriteOperationToken = reader.string("rewriteOperationToken");
    result.maxTranscriptBytes = reader.optionalInteger("maxTranscriptBytes");
    result.maxOutputTokens = reader.optionalInteger("maxOutputTokens");
    result.rewriteReservationExpiresAt = reader.optionalString("rewriteReservationExpiresAt");
    auto timings = readRecord<MurmeloCloudStreamRouteTimings>(reader, "timings");
    if (!timings)
        return tl::unexpected(timings.error());
    result.timings = std::move(*timings);
    return result;
}

QJsonValue toJson(MurmeloCloudStreamCloseStatus status)
{
    return enumToString(status);
}

SharedCloudStreamCloseStatus sharedCloseStatus(MurmeloCloudStreamCloseStatus status)
{
    // The raw values are the same, so the lookup always finds the case.
    return enumFromString<SharedCloudStreamCloseStatus>(enumToString(status))
        .value_or(SharedCloudStreamCloseStatus::failed);
}

} // namespace murmelo
