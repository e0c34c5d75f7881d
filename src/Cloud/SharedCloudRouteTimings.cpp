#include "Cloud/SharedCloudRouteTimings.h"

#include "Cloud/StrictJsonReader.h"

namespace murmelo {

namespace {

struct EdgeMember {
    const char *key;
    const char *phase;
};

constexpr EdgeMember edgePhaseMembers[SharedCloudRewriteV2EdgeTimings::phaseMemberCount] = {
    {"edgeBodyParseMs", "edge_body_parse"},
    {"edgeTokenVerifyMs", "edge_token_verify"},
    {"edgePromptLoadMs", "edge_prompt_load"},
    {"edgeOperationConsumeMs", "edge_operation_consume"},
    {"edgeOperationGuardWaitedBeforeProviderMs", "edge_operation_guard_waited_before_provider"},
    {"edgeOperationGuardProviderOverlapMs", "edge_operation_guard_provider_overlap"},
    {"edgeOperationGuardResolveMs", "edge_operation_guard_resolve"},
    {"edgeOperationGuardObjectLookupMs", "edge_operation_guard_object_lookup"},
    {"edgeOperationGuardFetchMs", "edge_operation_guard_fetch"},
    {"guardBodyParseMs", "guard_body_parse"},
    {"guardStorageGetMs", "guard_storage_get"},
    {"guardStoragePutMs", "guard_storage_put"},
    {"guardAlarmMs", "guard_alarm"},
    {"guardTotalMs", "guard_total"},
};

tl::unexpected<DecodingError> failure(const DecodingError &error)
{
    return tl::unexpected(error);
}

QJsonArray phasesToJson(const QList<SharedCloudTimingPhase> &phases)
{
    QJsonArray array;
    for (const auto &phase : phases)
        array.append(phase.toJson());
    return array;
}

tl::expected<std::optional<QList<SharedCloudTimingPhase>>, DecodingError> phasesFrom(
    StrictJsonReader &reader, const char *key)
{
    const auto array = reader.optionalArray(key);
    if (reader.failed())
        return failure(reader.error());
    if (!array)
        return std::nullopt;
    QList<SharedCloudTimingPhase> phases;
    for (const QJsonValue &value : *array) {
        auto phase = SharedCloudTimingPhase::fromJson(value);
        if (!phase)
            return failure(phase.error());
        phases.append(*phase);
    }
    return phases;
}

} // namespace

QJsonObject SharedCloudTimingPhase::toJson() const
{
    return {{QStringLiteral("phase"), phase}, {QStringLiteral("durationMs"), durationMs}};
}

tl::expected<SharedCloudTimingPhase, DecodingError> SharedCloudTimingPhase::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return failure(
            {DecodingErrorKind::typeMismatch, QStringLiteral("A timing phase is not an object."), {}});
    const QJsonObject object = value.toObject();
    StrictJsonReader reader(object);
    SharedCloudTimingPhase result {reader.string("phase"), reader.integer("durationMs")};
    if (reader.failed())
        return failure(reader.error());
    return result;
}

QJsonObject SharedCloudProviderTiming::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, "queueMs", queueMs);
    insertIfPresent(object, "promptMs", promptMs);
    insertIfPresent(object, "completionMs", completionMs);
    insertIfPresent(object, "totalMs", totalMs);
    return object;
}

tl::expected<SharedCloudProviderTiming, DecodingError> SharedCloudProviderTiming::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudProviderTiming result {reader.optionalInteger("queueMs"), reader.optionalInteger("promptMs"),
        reader.optionalInteger("completionMs"), reader.optionalInteger("totalMs")};
    if (reader.failed())
        return failure(reader.error());
    return result;
}

QJsonObject SharedCloudRouteTimings::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, "routeMs", routeMs);
    insertIfPresent(object, "providerMs", providerMs);
    insertIfPresent(object, "maxCompletionTokens", maxCompletionTokens);
    if (phases)
        object.insert(QStringLiteral("phases"), phasesToJson(*phases));
    if (providerPhases)
        object.insert(QStringLiteral("providerPhases"), phasesToJson(*providerPhases));
    if (providerTiming)
        object.insert(QStringLiteral("providerTiming"), providerTiming->toJson());
    return object;
}

tl::expected<SharedCloudRouteTimings, DecodingError> SharedCloudRouteTimings::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudRouteTimings result;
    result.routeMs = reader.optionalInteger("routeMs");
    result.providerMs = reader.optionalInteger("providerMs");
    result.maxCompletionTokens = reader.optionalInteger("maxCompletionTokens");
    auto phases = phasesFrom(reader, "phases");
    if (!phases)
        return failure(phases.error());
    result.phases = *phases;
    auto providerPhases = phasesFrom(reader, "providerPhases");
    if (!providerPhases)
        return failure(providerPhases.error());
    result.providerPhases = *providerPhases;
    const auto providerTiming = reader.optionalObject("providerTiming");
    if (reader.failed())
        return failure(reader.error());
    if (providerTiming) {
        auto decoded = SharedCloudProviderTiming::fromJson(*providerTiming);
        if (!decoded)
            return failure(decoded.error());
        result.providerTiming = *decoded;
    }
    return result;
}

tl::expected<std::optional<SharedCloudRouteTimings>, DecodingError> SharedCloudRouteTimings::member(
    const QJsonObject &answer)
{
    StrictJsonReader reader(answer);
    const auto object = reader.optionalObject("timings");
    if (reader.failed())
        return failure(reader.error());
    if (!object)
        return std::nullopt;
    auto timings = fromJson(*object);
    if (!timings)
        return failure(timings.error());
    return *timings;
}

tl::expected<SharedCloudRewriteV2EdgeTimings, DecodingError> SharedCloudRewriteV2EdgeTimings::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudRewriteV2EdgeTimings result;
    for (int i = 0; i < phaseMemberCount; ++i)
        result.phaseValues[size_t(i)] = reader.optionalInteger(edgePhaseMembers[i].key);
    result.providerFetchMs = reader.optionalInteger("providerFetchMs");
    result.edgeTotalMs = reader.optionalInteger("edgeTotalMs");
    if (reader.failed())
        return failure(reader.error());
    return result;
}

SharedCloudRouteTimings SharedCloudRewriteV2EdgeTimings::routeTimings() const
{
    SharedCloudRouteTimings timings;
    QList<SharedCloudTimingPhase> phases;
    for (int i = 0; i < phaseMemberCount; ++i) {
        if (const auto value = phaseValues[size_t(i)])
            phases.append({QLatin1String(edgePhaseMembers[i].phase), *value});
    }
    if (!phases.isEmpty())
        timings.phases = phases;
    if (providerFetchMs) {
        timings.providerPhases
            = QList<SharedCloudTimingPhase> {{QStringLiteral("provider_fetch"), *providerFetchMs}};
        timings.providerMs = providerFetchMs;
        timings.providerTiming
            = SharedCloudProviderTiming {std::nullopt, std::nullopt, std::nullopt, providerFetchMs};
    }
    timings.routeMs = edgeTotalMs;
    return timings;
}

} // namespace murmelo
