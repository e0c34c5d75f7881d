#include "Cloud/MurmeloCloudClient.h"

#include <algorithm>

namespace murmelo {

namespace {

template <typename Phase>
std::optional<QList<Phase>> convertedPhases(const std::optional<QList<SharedCloudTimingPhase>> &phases)
{
    if (!phases)
        return std::nullopt;
    QList<Phase> result;
    result.reserve(phases->size());
    for (const auto &phase : *phases)
        result.append(Phase {phase.phase, phase.durationMs});
    return result;
}

} // namespace

MurmeloCloudStreamTokenResponse MurmeloCloudClient::makeStreamTokenResponse(
    const SharedCloudStreamTokenResponse &from)
{
    return {from.leaseId, from.requestId, from.accessToken, from.expiresInSeconds, from.websocketURL,
        from.model, from.sampleRateHz, from.channelCount, from.encoding, from.languageHint,
        from.connectWindowSeconds, from.maxStreamSeconds, from.rewriteReservationId,
        from.rewriteOperationToken, from.maxTranscriptBytes, from.maxOutputTokens,
        from.rewriteReservationExpiresAt, makeStreamRouteTimings(from.timings)};
}

std::optional<MurmeloCloudStreamRouteTimings> MurmeloCloudClient::makeStreamRouteTimings(
    const std::optional<SharedCloudRouteTimings> &from)
{
    if (!from)
        return std::nullopt;
    return MurmeloCloudStreamRouteTimings {from->routeMs,
        convertedPhases<MurmeloCloudRouteTimingPhase>(from->phases),
        convertedPhases<MurmeloCloudRouteTimingPhase>(from->providerPhases)};
}

MurmeloCloudRewriteOperationResponse MurmeloCloudClient::makeRewriteOperationResponse(
    const SharedCloudRewriteOperationResponse &from)
{
    return {from.rewriteReservationId, from.rewriteRequestId, from.rewriteOperationToken,
        from.maxTranscriptBytes, from.maxOutputTokens, from.rewriteReservationExpiresAt,
        makeStreamRouteTimings(from.timings)};
}

MurmeloCloudSessionPrewarmResult MurmeloCloudClient::makeSessionPrewarmResult(
    const SharedCloudSessionPrewarmResult &from)
{
    // The prewarm asks for the rewrite capability only, whatever the session holds.
    return {enumToString(SharedCloudCapability::rewrite), from.cacheHit, from.durationMs, from.missReason,
        from.tokenExpiresAt};
}

MurmeloCloudRewriteResult MurmeloCloudClient::makeRewriteResult(const SharedCloudRewriteResponse &from)
{
    MurmeloCloudRewriteResult result {
        from.text, from.backendID, makeRewriteTimings(from.timings), std::nullopt};
    if (from.clientSessionTimings)
        result.clientSessionTimings = makeClientSessionTimings(*from.clientSessionTimings);
    return result;
}

MurmeloCloudRewriteResult MurmeloCloudClient::makeRewriteResult(const SharedCloudRewriteV2Response &from)
{
    return {from.text, from.provider, makeRewriteTimings(from.timings), std::nullopt};
}

std::optional<MurmeloCloudRewriteResult::Timings> MurmeloCloudClient::makeRewriteTimings(
    const std::optional<SharedCloudRouteTimings> &from)
{
    using Result = MurmeloCloudRewriteResult;
    if (!from)
        return std::nullopt;
    Result::Timings timings {from->routeMs, from->providerMs, from->maxCompletionTokens,
        convertedPhases<Result::TimingPhase>(from->phases),
        convertedPhases<Result::TimingPhase>(from->providerPhases), std::nullopt};
    if (from->providerTiming) {
        const auto &provider = *from->providerTiming;
        timings.providerTiming = Result::ProviderTiming {
            provider.queueMs, provider.promptMs, provider.completionMs, provider.totalMs};
    }
    return timings;
}

MurmeloCloudRewriteResult::ClientSessionTimings MurmeloCloudClient::makeClientSessionTimings(
    const SharedCloudSessionPrewarmResult &from)
{
    // A session minted for this request, not taken from the cache, is what the flag
    // reports; it is never read from anywhere else.
    return {capabilityLabel(from.capabilities), from.cacheHit, from.missReason, from.durationMs,
        from.tokenExpiresAt, !from.cacheHit};
}

QString MurmeloCloudClient::capabilityLabel(const QSet<SharedCloudCapability> &capabilities)
{
    if (capabilities.contains(SharedCloudCapability::rewrite))
        return enumToString(SharedCloudCapability::rewrite);
    QStringList raw;
    for (const auto capability : capabilities)
        raw.append(enumToString(capability));
    std::sort(raw.begin(), raw.end());
    return raw.isEmpty() ? QString() : raw.first();
}

} // namespace murmelo
