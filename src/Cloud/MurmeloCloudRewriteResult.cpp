#include "Cloud/MurmeloCloudRewriteResult.h"

#include "Cloud/MurmeloCloudJson.h"

namespace murmelo {

using namespace cloudjson;
using Rewrite = MurmeloCloudRewriteResult;

QJsonObject Rewrite::TimingPhase::toJson() const
{
    return {{QStringLiteral("phase"), phase}, {QStringLiteral("durationMs"), durationMs}};
}

tl::expected<Rewrite::TimingPhase, DecodingError> Rewrite::TimingPhase::fromJson(const QJsonValue &value)
{
    const auto object = objectOf(value, "A timing phase");
    if (!object)
        return tl::unexpected(object.error());
    StrictJsonReader reader(*object);
    TimingPhase result {reader.string("phase"), reader.integer("durationMs")};
    if (reader.failed())
        return tl::unexpected(reader.error());
    return result;
}

QJsonObject Rewrite::ProviderTiming::toJson() const
{
    QJsonObject object;
    insertOptional(object, "queueMs", queueMs);
    insertOptional(object, "promptMs", promptMs);
    insertOptional(object, "completionMs", completionMs);
    insertOptional(object, "totalMs", totalMs);
    return object;
}

tl::expected<Rewrite::ProviderTiming, DecodingError> Rewrite::ProviderTiming::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    ProviderTiming result {reader.optionalInteger("queueMs"), reader.optionalInteger("promptMs"),
        reader.optionalInteger("completionMs"), reader.optionalInteger("totalMs")};
    if (reader.failed())
        return tl::unexpected(reader.error());
    return result;
}

QJsonObject Rewrite::Timings::toJson() const
{
    QJsonObject object;
    insertOptional(object, "routeMs", routeMs);
    insertOptional(object, "providerMs", providerMs);
    insertOptional(object, "maxCompletionTokens", maxCompletionTokens);
    insertList(object, "phases", phases);
    insertList(object, "providerPhases", providerPhases);
    if (providerTiming)
        object.insert(QStringLiteral("providerTiming"), providerTiming->toJson());
    return object;
}

tl::expected<Rewrite::Timings, DecodingError> Rewrite::Timings::fromJson(const QJsonObject &object)
{
    StrictJsonReader reader(object);
    Timings result;
    result.routeMs = reader.optionalInteger("routeMs");
    result.providerMs = reader.optionalInteger("providerMs");
    result.maxCompletionTokens = reader.optionalInteger("maxCompletionTokens");
    auto phases = readList<TimingPhase>(reader, "phases");
    if (!phases)
        return tl::unexpected(phases.error());
    auto providerPhases = readList<TimingPhase>(reader, "providerPhases");
    if (!providerPhases)
        return tl::unexpected(providerPhases.error());
    auto providerTiming = readRecord<ProviderTiming>(reader, "providerTiming");
    if (!providerTiming)
        return tl::unexpected(providerTiming.error());
    result.phases = std::move(*phases);
    result.providerPhases = std::move(*providerPhases);
    result.providerTiming = std::move(*providerTiming);
    return result;
}

QJsonObject Rewrite::ClientSessionTimings::toJson() const
{
    QJsonObject object {{QStringLiteral("capability"), capability}, {QStringLiteral("cacheHit"), cacheHit},
        {QStringLiteral("durationMs"), durationMs}, {QStringLiteral("expiresAt"), expiresAt},
        {QStringLiteral("postStopSessionMintDetected"), postStopSessionMintDetected}};
    insertOptional(object, "missReason", missReason);
    return object;
}

tl::expected<Rewrite::ClientSessionTimings, DecodingError> Rewrite::ClientSessionTimings::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    ClientSessionTimings result;
    result.capability = reader.string("capability");
    result.cacheHit = reader.boolean("cacheHit");
    result.missReason = reader.optionalString("missReason");
    result.durationMs = reader.integer("durationMs");
    result.expiresAt = reader.integer("expiresAt");
    result.postStopSessionMintDetected = reader.boolean("postStopSessionMintDetected");
    if (reader.failed())
        return tl::unexpected(reader.error());
    return result;
}

QJsonObject Rewrite::toJson() const
{
    QJsonObject object {{QStringLiteral("text"), text}, {QStringLiteral("backendID"), backendID}};
    if (timings)
        object.insert(QStringLiteral("timings"), timings->toJson());
    if (clientSessionTimings)
        object.insert(QStringLiteral("clientSessionTimings"), clientSessionTimings->toJson());
    return object;
}

tl::expected<Rewrite, DecodingError> Rewrite::fromJson(const QJsonObject &object)
{
    StrictJsonReader reader(object);
    Rewrite result;
    result.text = reader.string("text");
    result.backendID = reader.string("backendID");
    auto timings = readRecord<Timings>(reader, "timings");
    if (!timings)
        return tl::unexpected(timings.error());
    auto session = readRecord<ClientSessionTimings>(reader, "clientSessionTimings");
    if (!session)
        return tl::unexpected(session.error());
    result.timings = std::move(*timings);
    result.clientSessionTimings = std::move(*session);
    return result;
}

} // namespace murmelo
