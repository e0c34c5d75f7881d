#include "Cloud/SharedCloudRewriteContracts.h"

#include "Cloud/StrictJsonReader.h"
#include "Support/ServiceHosts.h"

namespace murmelo {

namespace {

tl::unexpected<DecodingError> failure(const DecodingError &error)
{
    return tl::unexpected(error);
}

DecodingError routeMismatch()
{
    return {DecodingErrorKind::dataCorrupted,
        QStringLiteral("Rewrite v2 response did not match the direct Cerebras route."), {}};
}

DecodingError unapprovedURL()
{
    return {DecodingErrorKind::dataCorrupted,
        QStringLiteral("Rewrite v2 response contained an unapproved edge rewrite URL."), {}};
}

} // namespace

bool SharedCloudRewriteV2Route::matches(
    qint64 schemaVersion, const QString &provider, const QString &gateway, const QString &route)
{
    return schemaVersion == 1 && provider == QLatin1String("cerebras") && gateway == QLatin1String("direct")
        && route == QLatin1String("cloudflare-direct-cerebras");
}

bool SharedCloudRewriteV2Route::isApprovedEdgeRewriteURL(const QUrl &url, const QString &webDomain)
{
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QString domain = webDomain.toLower();
    // An unconfigured domain approves nothing.
    if (domain.isEmpty())
        return false;
    const QString host = url.host().toLower();
    return host == domain || host == QStringLiteral("www.") + domain
        || host.endsWith(QLatin1Char('.') + domain);
}

QJsonObject RewriteOperationRequest::toJson() const
{
    QJsonObject object {{QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("clientSessionId"), clientSessionId},
        {QStringLiteral("rewriteBackend"), enumToString(rewriteBackend)}};
    SharedCloudClientAttribution::merge(object, attribution);
    return object;
}

tl::expected<SharedCloudRewriteOperationResponse, DecodingError>
SharedCloudRewriteOperationResponse::fromJson(const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudRewriteOperationResponse result;
    result.rewriteReservationId = reader.string("rewriteReservationId");
    result.rewriteRequestId = reader.integer("rewriteRequestId");
    result.rewriteOperationToken = reader.string("rewriteOperationToken");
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

QJsonObject RewriteRequest::toJson() const
{
    QJsonObject object {{QStringLiteral("systemPrompt"), systemPrompt},
        {QStringLiteral("userMessage"), userMessage}, {QStringLiteral("backend"), enumToString(backend)}};
    insertIfPresent(object, "liveStreamLeaseId", liveStreamLeaseId);
    insertIfPresent(object, "rewriteReservationId", rewriteReservationId);
    insertIfPresent(object, "rewriteOperationToken", rewriteOperationToken);
    SharedCloudClientAttribution::merge(object, attribution);
    return object;
}

tl::expected<SharedCloudRewriteResponse, DecodingError> SharedCloudRewriteResponse::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudRewriteResponse result;
    result.text = reader.string("text");
    result.backendID = reader.string("backendID");
    if (reader.failed())
        return failure(reader.error());
    auto timings = SharedCloudRouteTimings::member(object);
    if (!timings)
        return failure(timings.error());
    result.timings = *timings;
    return result;
}

QJsonObject RewriteV2OperationRequest::toJson() const
{
    QJsonObject object {{QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("clientSessionId"), clientSessionId},
        {QStringLiteral("promptTemplateId"), promptTemplateId}};
    insertIfPresent(object, "promptVersionId", promptVersionId);
    SharedCloudClientAttribution::merge(object, attribution);
    return object;
}

tl::expected<SharedCloudRewriteV2OperationResponse, DecodingError>
SharedCloudRewriteV2OperationResponse::fromJson(const QJsonObject &object)
{
    return fromJson(object, ServiceHosts::current().webDomain);
}

tl::expected<SharedCloudRewriteV2OperationResponse, DecodingError>
SharedCloudRewriteV2OperationResponse::fromJson(const QJsonObject &object, const QString &webDomain)
{
    StrictJsonReader reader(object);
    SharedCloudRewriteV2OperationResponse result;
    result.schemaVersion = reader.integer("schemaVersion");
    result.operationId = reader.string("operationId");
    result.rewriteRequestId = reader.string("rewriteRequestId");
    const QString edgeURL = reader.string("edgeRewriteURL");
    if (!reader.failed()) {
        result.edgeRewriteURL = QUrl(edgeURL, QUrl::StrictMode);
        if (!result.edgeRewriteURL.isValid() || result.edgeRewriteURL.isRelative())
            reader.fail(DecodingErrorKind::dataCorrupted,
                QStringLiteral("Invalid URL string for \"edgeRewriteURL\"."));
    }
    result.expiresAt = reader.string("expiresAt");
    result.operationToken = reader.string("operationToken");
    result.promptTemplateId = reader.string("promptTemplateId");
    result.promptVersionId = reader.string("promptVersionId");
    result.promptRevision = reader.integer("promptRevision");
    result.promptContentHash = reader.string("promptContentHash");
    result.promptBundleHash = reader.string("promptBundleHash");
    result.experimentId = reader.optionalString("experimentId");
    result.provider = reader.string("provider");
    result.gateway = reader.string("gateway");
    result.model = reader.string("model");
    result.route = reader.string("route");
    result.maxTranscriptBytes = reader.integer("maxTranscriptBytes");
    result.maxOutputTokens = reader.integer("maxOutputTokens");
    if (reader.failed())
        return failure(reader.error());
    if (!SharedCloudRewriteV2Route::matches(
            result.schemaVersion, result.provider, result.gateway, result.route))
        return failure(routeMismatch());
    if (!SharedCloudRewriteV2Route::isApprovedEdgeRewriteURL(result.edgeRewriteURL, webDomain))
        return failure(unapprovedURL());
    return result;
}

QJsonObject SharedCloudRewriteV2ClientTimings::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, "recordingMs", recordingMs);
    insertIfPresent(object, "stopToFinalTranscriptMs", stopToFinalTranscriptMs);
    insertIfPresent(object, "operationMintMs", operationMintMs);
    return object;
}

tl::expected<SharedCloudRewriteV2ClientTimings, DecodingError> SharedCloudRewriteV2ClientTimings::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudRewriteV2ClientTimings result {reader.optionalInteger("recordingMs"),
        reader.optionalInteger("stopToFinalTranscriptMs"), reader.optionalInteger("operationMintMs")};
    if (reader.failed())
        return failure(reader.error());
    return result;
}

QJsonObject RewriteV2Request::toJson() const
{
    QJsonObject object {{QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("operationId"), operation.operationId},
        {QStringLiteral("rewriteRequestId"), operation.rewriteRequestId},
        {QStringLiteral("operationToken"), operation.operationToken},
        {QStringLiteral("promptTemplateId"), operation.promptTemplateId},
        {QStringLiteral("promptVersionId"), operation.promptVersionId},
        {QStringLiteral("promptContentHash"), operation.promptContentHash},
        {QStringLiteral("promptBundleHash"), operation.promptBundleHash},
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("clientTimings"), clientTimings.toJson()}};
    insertIfPresent(object, "targetBundleId", targetBundleId);
    return object;
}

tl::expected<SharedCloudRewriteV2Response, DecodingError> SharedCloudRewriteV2Response::fromJson(
    const QJsonObject &object)
{
    StrictJsonReader reader(object);
    SharedCloudRewriteV2Response result;
    result.schemaVersion = reader.integer("schemaVersion");
    result.operationId = reader.string("operationId");
    result.rewriteRequestId = reader.string("rewriteRequestId");
    result.text = reader.string("text");
    result.provider = reader.string("provider");
    result.gateway = reader.string("gateway");
    result.model = reader.string("model");
    result.route = reader.string("route");
    result.promptTemplateId = reader.string("promptTemplateId");
    result.promptVersionId = reader.string("promptVersionId");
    result.promptContentHash = reader.string("promptContentHash");
    result.promptBundleHash = reader.string("promptBundleHash");
    const auto edge = reader.optionalObject("timings");
    if (reader.failed())
        return failure(reader.error());
    if (edge) {
        auto edgeTimings = SharedCloudRewriteV2EdgeTimings::fromJson(*edge);
        if (!edgeTimings)
            return failure(edgeTimings.error());
        result.timings = edgeTimings->routeTimings();
    }
    if (!SharedCloudRewriteV2Route::matches(
            result.schemaVersion, result.provider, result.gateway, result.route))
        return failure(routeMismatch());
    return result;
}

} // namespace murmelo
