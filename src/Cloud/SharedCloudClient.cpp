#include "Cloud/SharedCloudClient.h"

#include <QNetworkAccessManager>

#include <algorithm>

namespace murmelo {

namespace {

template <typename T> tl::unexpected<SharedCloudClientFailure> failure(T error)
{
    return tl::unexpected(SharedCloudClientFailure(std::move(error)));
}

// Built outside the coroutines: GCC 12 cannot keep an initializer list's array in a coroutine frame.
QSet<SharedCloudCapability> only(SharedCloudCapability capability)
{
    QSet<SharedCloudCapability> set;
    set.insert(capability);
    return set;
}

tl::unexpected<SharedCloudClientFailure> badRequest(const QString &message)
{
    return failure(SharedCloudClientError::make(SharedCloudClientErrorKind::badRequest, message));
}

tl::unexpected<SharedCloudClientFailure> forbidden(const QString &message)
{
    return failure(SharedCloudClientError::make(SharedCloudClientErrorKind::forbidden, message));
}

} // namespace

SharedCloudClient::SharedCloudClient(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_transportPolicy(
          !m_configuration.session || m_configuration.session == &SharedBackendTransport::sharedSession()
              ? SharedBackendTransport::TransportPolicy::curlEligibleDefaultSession
              : SharedBackendTransport::TransportPolicy::urlSessionAuthoritative)
    , m_clock(m_configuration.clock ? *m_configuration.clock : Clock::system())
{
    if (!m_configuration.attributionProvider)
        m_configuration.attributionProvider
            = []() -> QCoro::Task<std::optional<SharedCloudClientAttribution>> { co_return std::nullopt; };
}

SharedCloudClient::~SharedCloudClient() = default;

qint64 SharedCloudClient::nowMs() const
{
    return m_clock.now().toMSecsSinceEpoch();
}

SharedBackendTransport::Call SharedCloudClient::call(const QUrl &url, const QString &method,
    QMap<QString, QString> headers, std::optional<QString> accessToken) const
{
    SharedBackendTransport::Call result;
    result.session = m_configuration.session;
    result.policy = m_transportPolicy;
    result.url = url;
    result.method = method;
    result.accessToken = std::move(accessToken);
    result.headers = std::move(headers);
    return result;
}

QMap<QString, QString> SharedCloudClient::cloudSessionHeaders(
    const QString &token, const QMap<QString, QString> &extraHeaders) const
{
    QMap<QString, QString> merged;
    const auto apply = [&merged](const QString &name, const QString &value) {
        for (auto it = merged.begin(); it != merged.end();) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                it = merged.erase(it);
            else
                ++it;
        }
        merged.insert(name, value);
    };
    for (auto it = m_configuration.additionalHeaders.cbegin(); it != m_configuration.additionalHeaders.cend();
         ++it)
        apply(it.key(), it.value());
    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it)
        apply(it.key(), it.value());
    apply(QLatin1String(cloudSessionHeader), token);
    return merged;
}

QCoro::Task<SharedCloudClient::SessionOutcome> SharedCloudClient::requestCloudSession(QString accessToken,
    QStringList capabilities, SharedCloudSessionPurpose purpose,
    std::optional<SharedCloudRewriteBackend> backend)
{
    CloudSessionRequest body;
    for (const QString &raw : capabilities)
        body.capabilities.insert(*enumFromString<SharedCloudCapability>(raw));
    body.purpose = purpose;
    body.rewriteBackend = backend;
    body.attribution = co_await m_configuration.attributionProvider();
    auto answer = co_await SharedBackendTransport::send<SharedCloudSessionResponse, CloudSessionRequest>(
        call(m_configuration.endpoints.sessionURL, QStringLiteral("POST"), m_configuration.additionalHeaders,
            accessToken),
        body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    co_return std::move(*answer);
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudClient::CloudSessionTokenResolution>>
SharedCloudClient::resolveCloudSessionToken(QSet<SharedCloudCapability> capabilities,
    std::optional<SharedCloudRewriteBackend> rewriteBackend, SharedCloudSessionPurpose purpose,
    std::optional<QString> tokenPurpose)
{
    const QDateTime start = m_clock.now();
    const QStringList sorted = SharedCloudSessionCache::sortedRawCapabilities(capabilities);
    if (sorted.isEmpty())
        co_return badRequest(QStringLiteral("Cloud session capabilities were empty."));
    const bool rewriteAsked = capabilities.contains(SharedCloudCapability::rewrite);
    if (rewriteAsked && !rewriteBackend)
        co_return badRequest(QStringLiteral("Cloud session rewrite backend was required."));

    auto accessToken = co_await this->accessToken(tokenPurpose);
    if (!accessToken)
        co_return failure(accessToken.error());

    // From here to the registration of the request nothing suspends, so two calls for
    // one key and token never start two requests.
    const auto effectiveBackend = rewriteAsked ? rewriteBackend : std::nullopt;
    const CloudSessionCacheKey key {capabilities, effectiveBackend, purpose};
    const qint64 fingerprint = SharedCloudSessionCache::fingerprint(*accessToken);
    const qint64 now = nowMs();
    const auto elapsedMs = [this, start] { return qint64(start.msecsTo(m_clock.now())); };

    if (const auto cached = m_cache.reusable(key, fingerprint, now, capabilities, rewriteBackend, purpose)) {
        co_return CloudSessionTokenResolution {cached->response.cloudSessionToken,
            {capabilities, rewriteBackend, true, elapsedMs(), std::nullopt, cached->response.expiresAt}};
    }
    const QString missReason = m_cache.missReason(key, fingerprint, now, capabilities, rewriteBackend);

    const InFlightCloudSessionKey inFlightKey {key, fingerprint};
    const bool joined = m_inFlight.contains(inFlightKey);
    OneShot<SessionOutcome> shared;
    if (joined) {
        shared = m_inFlight.value(inFlightKey);
    } else {
        m_inFlight.insert(inFlightKey, shared);
        QCoro::connect(requestCloudSession(*accessToken, sorted, purpose, effectiveBackend), this,
            [shared](SessionOutcome outcome) { shared.resolve(std::move(outcome)); });
    }
    const SessionOutcome outcome = co_await shared.wait();
    if (!joined)
        m_inFlight.remove(inFlightKey);
    if (!outcome)
        co_return tl::unexpected(outcome.error());
    if (!outcome->capabilities.contains(capabilities))
        co_return forbidden(QStringLiteral("Cloud session is not enabled for every requested operation."));
    if (rewriteAsked && outcome->rewriteBackend != rewriteBackend)
        co_return forbidden(QStringLiteral("Cloud session is not enabled for this rewrite backend."));
    m_cache.store(key, CachedCloudSession {fingerprint, purpose, *outcome});
    co_return CloudSessionTokenResolution {outcome->cloudSessionToken,
        {capabilities, rewriteBackend, joined, elapsedMs(),
            joined ? std::nullopt : std::optional<QString>(missReason), outcome->expiresAt}};
}

QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> SharedCloudClient::accessToken(
    std::optional<QString> tokenPurpose)
{
    if (m_configuration.purposedAccessTokenProvider)
        co_return co_await m_configuration.purposedAccessTokenProvider(std::move(tokenPurpose));
    co_return co_await m_configuration.accessTokenProvider();
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudModelsResponse>> SharedCloudClient::models()
{
    auto accessToken = co_await this->accessToken(std::nullopt);
    if (!accessToken)
        co_return failure(accessToken.error());
    auto answer = co_await SharedBackendTransport::send<SharedCloudModelsResponse>(
        call(m_configuration.endpoints.modelsURL, QStringLiteral("GET"), m_configuration.additionalHeaders,
            *accessToken));
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    co_return std::move(*answer);
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudSessionPrewarmResult>> SharedCloudClient::prewarmSession(
    QSet<SharedCloudCapability> capabilities, std::optional<SharedCloudRewriteBackend> rewriteBackend,
    SharedCloudSessionPurpose purpose)
{
    auto resolution = co_await resolveCloudSessionToken(std::move(capabilities), rewriteBackend, purpose);
    if (!resolution)
        co_return tl::unexpected(resolution.error());
    co_return resolution->prewarmResult;
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudRewriteOperationResponse>>
SharedCloudClient::reserveRewriteOperation(QString deviceID, QString clientSessionID,
    SharedCloudRewriteBackend backend, SharedCloudSessionPurpose purpose)
{
    auto resolution
        = co_await resolveCloudSessionToken(only(SharedCloudCapability::rewrite), backend, purpose);
    if (!resolution)
        co_return tl::unexpected(resolution.error());
    auto attribution = co_await m_configuration.attributionProvider();
    RewriteOperationRequest body;
    body.deviceId = deviceID;
    body.clientSessionId = clientSessionID;
    body.rewriteBackend = backend;
    body.attribution = attribution;
    auto answer
        = co_await SharedBackendTransport::send<SharedCloudRewriteOperationResponse, RewriteOperationRequest>(
            call(m_configuration.endpoints.rewriteOperationURL, QStringLiteral("POST"),
                cloudSessionHeaders(resolution->token)),
            body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    co_return std::move(*answer);
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudRewriteV2OperationResponse>>
SharedCloudClient::reserveRewriteV2Operation(QString deviceID, QString clientSessionID,
    QString promptTemplateID, std::optional<QString> promptVersionID, SharedCloudSessionPurpose purpose,
    std::optional<QString> tokenPurpose)
{
    SharedBackendTransport::Call request;
    if (purpose == SharedCloudSessionPurpose::onboardingDemo) {
        auto resolution = co_await resolveCloudSessionToken(
            only(SharedCloudCapability::rewrite), SharedCloudRewriteBackend::cerebras, purpose, tokenPurpose);
        if (!resolution)
            co_return tl::unexpected(resolution.error());
        request = call(m_configuration.endpoints.rewriteV2OperationURL, QStringLiteral("POST"),
            cloudSessionHeaders(resolution->token));
    } else {
        auto accessToken = co_await this->accessToken(tokenPurpose);
        if (!accessToken)
            co_return failure(accessToken.error());
        request = call(m_configuration.endpoints.rewriteV2OperationURL, QStringLiteral("POST"),
            m_configuration.additionalHeaders, *accessToken);
    }
    auto attribution = co_await m_configuration.attributionProvider();
    RewriteV2OperationRequest body;
    body.deviceId = deviceID;
    body.clientSessionId = clientSessionID;
    body.promptTemplateId = promptTemplateID;
    body.promptVersionId = promptVersionID;
    body.attribution = attribution;
    auto answer = co_await SharedBackendTransport::send<SharedCloudRewriteV2OperationResponse,
        RewriteV2OperationRequest>(request, body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    co_return std::move(*answer);
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudRewriteV2Response>> SharedCloudClient::rewriteV2(
    SharedCloudRewriteV2OperationResponse operation, QString transcript,
    std::optional<QString> targetBundleID, SharedCloudRewriteV2ClientTimings clientTimings)
{
    RewriteV2Request body {operation, transcript, targetBundleID, clientTimings};
    auto answer
        = co_await SharedBackendTransport::sendWithTiming<SharedCloudRewriteV2Response, RewriteV2Request>(
            call(operation.edgeRewriteURL, QStringLiteral("POST"), m_configuration.additionalHeaders), body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    if (m_configuration.rewriteV2TransportTimingObserver) {
        const auto &timing = answer->timing;
        m_configuration.rewriteV2TransportTimingObserver(
            {operation.operationId, operation.rewriteRequestId, timing.jsonEncodeMs, timing.sendRawMs,
                timing.jsonDecodeMs, timing.requestBytes, timing.responseBytes});
    }
    co_return std::move(answer->response);
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudRewriteResponse>> SharedCloudClient::rewrite(
    RewriteArguments arguments)
{
    const bool hasOperationToken
        = arguments.rewriteOperationToken && !arguments.rewriteOperationToken->trimmed().isEmpty();
    QMap<QString, QString> headers = m_configuration.additionalHeaders;
    std::optional<SharedCloudSessionPrewarmResult> sessionTimings;
    if (!hasOperationToken) {
        auto resolution = co_await resolveCloudSessionToken(
            only(SharedCloudCapability::rewrite), arguments.backend, arguments.purpose);
        if (!resolution)
            co_return tl::unexpected(resolution.error());
        headers = cloudSessionHeaders(resolution->token);
        sessionTimings = resolution->prewarmResult;
    }
    auto attribution = co_await m_configuration.attributionProvider();
    RewriteRequest body;
    body.systemPrompt = arguments.systemPrompt;
    body.userMessage = arguments.userMessage;
    body.backend = arguments.backend;
    body.liveStreamLeaseId = arguments.liveStreamLeaseID;
    body.rewriteReservationId = arguments.rewriteReservationID;
    body.rewriteOperationToken = arguments.rewriteOperationToken;
    body.attribution = attribution;
    auto answer = co_await SharedBackendTransport::send<SharedCloudRewriteResponse, RewriteRequest>(
        call(m_configuration.endpoints.rewritesURL, QStringLiteral("POST"), headers), body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    answer->clientSessionTimings = sessionTimings;
    co_return std::move(*answer);
}

QCoro::Task<SharedCloudClient::Outcome<SharedCloudStreamTokenResponse>>
SharedCloudClient::startLiveTranscriptionSession(LiveTranscriptionArguments arguments)
{
    QSet<SharedCloudCapability> capabilities = only(SharedCloudCapability::deepgramLive);
    if (arguments.rewriteExpected)
        capabilities.insert(SharedCloudCapability::rewrite);
    const auto backend = arguments.rewriteExpected ? arguments.rewriteBackend : std::nullopt;
    auto resolution
        = co_await resolveCloudSessionToken(capabilities, backend, arguments.purpose, arguments.tokenPurpose);
    if (!resolution)
        co_return tl::unexpected(resolution.error());
    auto attribution = co_await m_configuration.attributionProvider();
    StreamTokenRequest body;
    body.deviceId = arguments.deviceID;
    body.clientSessionId = arguments.clientSessionID;
    body.languageHint = arguments.languageHint;
    body.rewriteExpected = arguments.rewriteExpected;
    body.rewriteBackend = backend;
    body.attribution = attribution;
    auto answer = co_await SharedBackendTransport::send<SharedCloudStreamTokenResponse, StreamTokenRequest>(
        call(m_configuration.endpoints.streamTokenURL, QStringLiteral("POST"),
            cloudSessionHeaders(resolution->token, arguments.headers)),
        body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    co_return std::move(*answer);
}

QCoro::Task<SharedCloudClient::Outcome<std::optional<SharedCloudRouteTimings>>>
SharedCloudClient::patchLiveTranscriptionLease(
    StreamLeasePatchRequest body, SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose)
{
    auto resolution = co_await resolveCloudSessionToken(
        only(SharedCloudCapability::deepgramLive), std::nullopt, purpose, tokenPurpose);
    if (!resolution)
        co_return tl::unexpected(resolution.error());
    auto answer = co_await SharedBackendTransport::send<StreamLifecycleResponse, StreamLeasePatchRequest>(
        call(m_configuration.endpoints.streamTokenURL, QStringLiteral("PATCH"),
            cloudSessionHeaders(resolution->token)),
        body);
    if (!answer)
        co_return tl::unexpected(cloudClientError(answer.error()));
    co_return answer->timings;
}

QCoro::Task<SharedCloudClient::Outcome<std::optional<SharedCloudRouteTimings>>>
SharedCloudClient::markLiveTranscriptionConnected(QString leaseID, SharedCloudSessionPurpose purpose)
{
    return patchLiveTranscriptionLease(
        {leaseID, StreamLeasePatchRequest::Event::connected}, purpose, std::nullopt);
}

QCoro::Task<SharedCloudClient::Outcome<std::optional<SharedCloudRouteTimings>>>
SharedCloudClient::markLiveTranscriptionFinalized(
    QString leaseID, SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose)
{
    return patchLiveTranscriptionLease(
        {leaseID, StreamLeasePatchRequest::Event::finalized}, purpose, std::move(tokenPurpose));
}

QCoro::Task<SharedCloudClient::Outcome<std::optional<SharedCloudRouteTimings>>>
SharedCloudClient::closeLiveTranscription(QString leaseID, SharedCloudStreamCloseStatus status,
    std::optional<qint64> closeCode, std::optional<QString> closeReason, std::optional<qint64> latencyMs,
    SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose)
{
    return patchLiveTranscriptionLease(
        {leaseID, StreamLeasePatchRequest::Event::closed, status, closeCode, closeReason, latencyMs}, purpose,
        std::move(tokenPurpose));
}

} // namespace murmelo
