#include "Cloud/SharedCloudSessionContracts.h"

#include "Cloud/StrictJsonReader.h"

#include <QJsonArray>

#include <algorithm>

namespace murmelo {

namespace {

tl::unexpected<DecodingError> failure(const DecodingError &error)
{
    return tl::unexpected(error);
}

QString eventText(StreamLeasePatchRequest::Event event)
{
    switch (event) {
    case StreamLeasePatchRequest::Event::connected:
        return QStringLiteral("connected");
    case StreamLeasePatchRequest::Event::finalized:
        return QStringLiteral("finalized");
    case StreamLeasePatchRequest::Event::closed:
        break;
    }
    return QStringLiteral("closed");
}

tl::expected<QMap<QString, SharedCloudBackendState>, DecodingError> backendStates(const QJsonObject &map)
{
    QMap<QString, SharedCloudBackendState> states;
    for (auto it = map.begin(); it != map.end(); ++it) {
        auto state = SharedCloudBackendState::fromJson(it.value());
        if (!state)
            return failure(state.error());
        states.insert(it.key(), *state);
    }
    return states;
}

} // namespace

QJsonObject SharedCloudClientAttribution::toJson() const
{
    QJsonObject object;
    merge(object, *this);
    return object;
}

void SharedCloudClientAttribution::merge(
    QJsonObject &body, const std::optional<SharedCloudClientAttribution> &attribution)
{
    if (!attribution)
        return;
    body.insert(QStringLiteral("appPlatform"), enumToString(attribution->appPlatform));
    insertIfPresent(body, "appVersion", attribution->appVersion);
    insertIfPresent(body, "buildNumber", attribution->buildNumber);
    body.insert(QStringLiteral("posthogConsentGranted"), attribution->posthogConsentGranted);
}

tl::expected<SharedCloudClientAttribution, DecodingError> SharedCloudClientAttribution::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudClientAttribution result {reader.enumValue<AppPlatform>("appPlatform"),
        reader.optionalString("appVersion"), reader.optionalString("buildNumber"),
        reader.boolean("posthogConsentGranted")};
    if (reader.failed())
        return failure(reader.error());
    return result;
}

QJsonObject CloudSessionRequest::toJson() const
{
    QStringList raw;
    for (const auto capability : capabilities)
        raw.append(enumToString(capability));
    std::sort(raw.begin(), raw.end());
    QJsonObject object {{QStringLiteral("capabilities"), QJsonArray::fromStringList(raw)},
        {QStringLiteral("purpose"), enumToString(purpose)}};
    if (rewriteBackend && capabilities.contains(SharedCloudCapability::rewrite))
        object.insert(QStringLiteral("rewriteBackend"), enumToString(*rewriteBackend));
    SharedCloudClientAttribution::merge(object, attribution);
    return object;
}

QJsonObject StreamTokenRequest::toJson() const
{
    QJsonObject object {{QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("clientSessionId"), clientSessionId},
        {QStringLiteral("rewriteExpected"), rewriteExpected}};
    insertIfPresent(object, "languageHint", languageHint);
    if (rewriteExpected && rewriteBackend)
        object.insert(QStringLiteral("rewriteBackend"), enumToString(*rewriteBackend));
    SharedCloudClientAttribution::merge(object, attribution);
    return object;
}

QJsonObject StreamLeasePatchRequest::toJson() const
{
    QJsonObject object {{QStringLiteral("leaseId"), leaseId}, {QStringLiteral("event"), eventText(event)}};
    if (event != Event::closed)
        return object;
    object.insert(
        QStringLiteral("status"), enumToString(status.value_or(SharedCloudStreamCloseStatus::completed)));
    insertIfPresent(object, "closeCode", closeCode);
    insertIfPresent(object, "closeReason", closeReason);
    insertIfPresent(object, "latencyMs", latencyMs);
    return object;
}

tl::expected<StreamLifecycleResponse, DecodingError> StreamLifecycleResponse::fromJson(
    const QJsonObject &object)
{
    auto timings = SharedCloudRouteTimings::member(object);
    if (!timings)
        return failure(timings.error());
    return StreamLifecycleResponse {*timings};
}

tl::expected<SharedCloudSessionResponse, DecodingError> SharedCloudSessionResponse::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudSessionResponse result;
    result.cloudSessionToken = reader.string("cloudSessionToken");
    result.expiresAt = reader.integer("expiresAt");
    const QJsonArray capabilities = reader.array("capabilities");
    for (const QJsonValue &value : capabilities) {
        if (const auto capability = reader.enumFrom<SharedCloudCapability>(value, "capabilities"))
            result.capabilities.insert(*capability);
    }
    result.rewriteBackend = reader.optionalEnum<SharedCloudRewriteBackend>("rewriteBackend");
    if (reader.failed())
        return failure(reader.error());
    return result;
}

QJsonObject SharedCloudBackendState::toJson() const
{
    QJsonObject object {{QStringLiteral("enabled"), enabled}};
    insertIfPresent(object, "reason", reason);
    return object;
}

tl::expected<SharedCloudBackendState, DecodingError> SharedCloudBackendState::fromJson(
    const QJsonValue &value)
{
    if (!value.isObject())
        return failure(
            {DecodingErrorKind::typeMismatch, QStringLiteral("A backend state is not an object."), {}});
    const QJsonObject object = value.toObject();
    StrictJsonReader reader(object);
    SharedCloudBackendState result {reader.boolean("enabled"), reader.optionalString("reason")};
    if (reader.failed())
        return failure(reader.error());
    return result;
}

tl::expected<SharedCloudModelsResponse, DecodingError> SharedCloudModelsResponse::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    const QJsonObject transcription = reader.object("transcription");
    const QJsonObject rewrites = reader.object("rewrites");
    if (reader.failed())
        return failure(reader.error());
    auto transcriptionStates = backendStates(transcription);
    if (!transcriptionStates)
        return failure(transcriptionStates.error());
    auto rewriteStates = backendStates(rewrites);
    if (!rewriteStates)
        return failure(rewriteStates.error());
    return SharedCloudModelsResponse {*transcriptionStates, *rewriteStates};
}

tl::expected<SharedCloudStreamTokenResponse, DecodingError> SharedCloudStreamTokenResponse::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudStreamTokenResponse result;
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
    if (reader.failed())
        return failure(reader.error());
    auto timings = SharedCloudRouteTimings::member(object);
    if (!timings)
        return failure(timings.error());
    result.timings = *timings;
    return result;
}

} // namespace murmelo
