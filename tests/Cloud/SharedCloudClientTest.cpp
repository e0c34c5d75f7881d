#include "Cloud/SharedCloudClient.h"

#include "Cloud/CloudTestSupport.h"
#include "Cloud/SharedServiceEndpoints.h"
#include "Support/Async/ManualClock.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::FakeHttpReply;
using testing::FakeHttpRequest;
using testing::FakeHttpsBackend;
using Capability = SharedCloudCapability;
using Backend = SharedCloudRewriteBackend;
using Purpose = SharedCloudSessionPurpose;

QJsonObject bodyOf(const FakeHttpRequest &request)
{
    return json::parseObject(request.body).value_or(QJsonObject());
}

// The cloud routes of the maker's backend, enough for the client: sessions are granted
// for what is asked unless a test narrows them, and every request is recorded.
class FakeCloudBackend {
public:
    explicit FakeCloudBackend(FakeHttpsBackend &server)
        : m_server(server)
    {
        server.setHandler([this](const FakeHttpRequest &request) { return answer(request); });
    }

    qint64 expiresAt = 0;
    std::optional<QJsonArray> grantedCapabilities;
    std::optional<FakeHttpReply> scripted;
    int sessionsIssued = 0;

    QList<FakeHttpRequest> requestsTo(const QString &path) const
    {
        QList<FakeHttpRequest> result;
        for (const auto &request : m_server.requests()) {
            if (request.path == path)
                result.append(request);
        }
        return result;
    }

private:
    FakeHttpReply answer(const FakeHttpRequest &request)
    {
        if (scripted && request.path != QLatin1String("/api/cloud/session"))
            return *scripted;
        const QJsonObject body = bodyOf(request);
        if (request.path == QLatin1String("/api/cloud/session")) {
            if (!request.header(QStringLiteral("authorization"))
                     .value_or(QString())
                     .startsWith(QStringLiteral("Bearer ")))
                return FakeHttpReply::json(401, R"({"message":"no bearer"})");
            QJsonObject session {
                {QStringLiteral("cloudSessionToken"), QStringLiteral("session-%1").arg(++sessionsIssued)},
                {QStringLiteral("expiresAt"), expiresAt},
                {QStringLiteral("capabilities"),
                    grantedCapabilities.value_or(body.value(QStringLiteral("capabilities")).toArray())}};
            if (body.contains(QStringLiteral("rewriteBackend")))
                session.insert(
                    QStringLiteral("rewriteBackend"), body.value(QStringLiteral("rewriteBackend")));
            return FakeHttpReply::json(200, json::serialize(session));
        }
        if (request.path == QLatin1String("/api/cloud/models"))
            return FakeHttpReply::json(
                200, R"({"transcription":{"deepgram_live":{"enabled":true}},"rewrites":{}})");
        if (request.path == QLatin1String("/api/cloud/stream-token")
            && request.method == QLatin1String("POST"))
            return FakeHttpReply::json(
                200, R"({"leaseId":"lease-1","requestId":7,"accessToken":"live","expiresInSeconds":60,
                "websocketURL":"wss://localhost:1/v1/listen?x=1","model":"nova","sampleRateHz":16000,"channelCount":1,
                "encoding":"linear16","timings":{"routeMs":4}})");
        if (request.path == QLatin1String("/api/cloud/stream-token"))
            return FakeHttpReply::json(200, R"({"timings":{"routeMs":2}})");
        if (request.path == QLatin1String("/api/cloud/rewrites"))
            return FakeHttpReply::json(200, R"({"text":"Rewritten.","backendID":"cerebras"})");
        if (request.path == QLatin1String("/api/cloud/rewrite-operation"))
            return FakeHttpReply::json(
                200, R"({"rewriteReservationId":"r","rewriteRequestId":1,"rewriteOperationToken":"op"})");
        if (request.path == QLatin1String("/api/cloud/v2/rewrite-operation")) {
            QJsonObject operation
                = *json::parseObject(R"({"schemaVersion":1,"operationId":"op","rewriteRequestId":"rr",
                "expiresAt":"later","operationToken":"tok","promptTemplateId":"t","promptVersionId":"v","promptRevision":1,
                "promptContentHash":"c","promptBundleHash":"b","provider":"cerebras","gateway":"direct","model":"m",
                "route":"cloudflare-direct-cerebras","maxTranscriptBytes":100,"maxOutputTokens":10})");
            operation.insert(
                QStringLiteral("edgeRewriteURL"), m_server.url(QStringLiteral("/edge/rewrite")).toString());
            return FakeHttpReply::json(200, json::serialize(operation));
        }
        if (request.path == QLatin1String("/edge/rewrite"))
            return FakeHttpReply::json(
                200, R"({"schemaVersion":1,"operationId":"op","rewriteRequestId":"rr","text":"Edge.",
                "provider":"cerebras","gateway":"direct","model":"m","route":"cloudflare-direct-cerebras","promptTemplateId":"t",
                "promptVersionId":"v","promptContentHash":"c","promptBundleHash":"b","timings":{"edgeTotalMs":3}})");
        return FakeHttpReply::json(404, R"({"message":"no route"})");
    }

    FakeHttpsBackend &m_server;
};

enum class Route { curl, networkManager };

class CloudClientTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "openssl could not make the test certificates";
        testing::useLoopbackHosts(server.host());
        backend.expiresAt = clock.now().toMSecsSinceEpoch() + 3'600'000;
        makeClient();
    }

    void makeClient()
    {
        SharedCloudClient::Configuration configuration;
        configuration.endpoints = SharedCloudEndpointSet::fromBase(server.url(QStringLiteral("/api")));
        configuration.session = GetParam() == Route::curl ? nullptr : &session;
        configuration.clock = &clock;
        configuration.accessTokenProvider
            = [this]() -> QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> {
            if (!accessToken)
                co_return tl::unexpected(SharedCloudAccessTokenError {QStringLiteral("Signed out.")});
            // A copy: co_return of an lvalue would move out of the fixture's member.
            co_return QString(*accessToken);
        };
        configuration.attributionProvider = []() -> QCoro::Task<std::optional<SharedCloudClientAttribution>> {
            co_return SharedCloudClientAttribution {
                AppPlatform::macos, QStringLiteral("0.1.0"), std::nullopt, false};
        };
        configuration.rewriteV2TransportTimingObserver
            = [this](const SharedCloudRewriteV2TransportTiming &timing) { observed.append(timing); };
        client = std::make_unique<SharedCloudClient>(configuration);
    }

    SharedCloudClient::Outcome<SharedCloudSessionPrewarmResult> prewarm(
        QSet<Capability> capabilities, std::optional<Backend> rewriteBackend, Purpose purpose = Purpose::paid)
    {
        return QCoro::waitFor(client->prewarmSession(capabilities, rewriteBackend, purpose));
    }

    FakeHttpsBackend server;
    FakeCloudBackend backend {server};
    QNetworkAccessManager session;
    ManualClock clock;
    std::optional<QString> accessToken = QStringLiteral("user-token");
    QList<SharedCloudRewriteV2TransportTiming> observed;
    std::unique_ptr<SharedCloudClient> client;
};

// --- the cache (one transport is enough) ---------------------------------------------

using CloudSessionCacheTest = CloudClientTest;

TEST_P(CloudSessionCacheTest, ConcurrentPrewarmsShareOneRequest)
{
    auto first = client->prewarmSession({Capability::deepgramLive}, std::nullopt, Purpose::paid);
    auto second = client->prewarmSession({Capability::deepgramLive}, std::nullopt, Purpose::paid);
    const auto a = QCoro::waitFor(std::move(first));
    const auto b = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/cloud/session")).size(), 1);
    EXPECT_FALSE(a->cacheHit);
    EXPECT_EQ(a->missReason, QStringLiteral("empty"));
    EXPECT_TRUE(b->cacheHit);
    EXPECT_FALSE(b->missReason.has_value());
    EXPECT_EQ(a->tokenExpiresAt, backend.expiresAt);

    const auto third = prewarm({Capability::deepgramLive}, std::nullopt);
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->cacheHit);
    EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/cloud/session")).size(), 1);
}

TEST_P(CloudSessionCacheTest, MissReasonsAndTheWiderSession)
{
    backend.expiresAt = clock.now().toMSecsSinceEpoch() + 30'000;
    ASSERT_TRUE(prewarm({Capability::deepgramLive}, std::nullopt).has_value());
    backend.expiresAt = clock.now().toMSecsSinceEpoch() + 3'600'000;
    const auto expiring = prewarm({Capability::deepgramLive}, std::nullopt);
    ASSERT_TRUE(expiring.has_value());
    EXPECT_EQ(expiring->missReason, QStringLiteral("expiring"));

    accessToken = QStringLiteral("other-token");
    const auto changed = prewarm({Capability::deepgramLive}, std::nullopt);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->missReason, QStringLiteral("bearer_token_changed"));
    EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/cloud/session")).size(), 3);

    const auto wide = prewarm({Capability::deepgramLive, Capability::rewrite}, Backend::groq);
    ASSERT_TRUE(wide.has_value());
    const auto narrow = prewarm({Capability::rewrite}, Backend::groq);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_TRUE(narrow->cacheHit);
    EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/cloud/session")).size(), 4);

    // A backend given without rewrite never matches the key's entry.
    const auto odd = prewarm({Capability::deepgramLive}, Backend::cerebras);
    ASSERT_TRUE(odd.has_value());
    EXPECT_FALSE(odd->cacheHit);
    EXPECT_EQ(odd->missReason, QStringLiteral("unknown"));

    // Time moves the cached session into its last 30 seconds.
    clock.advance(std::chrono::milliseconds(3'600'000 - 20'000));
    backend.expiresAt = clock.now().toMSecsSinceEpoch() + 3'600'000;
    const auto late = prewarm({Capability::deepgramLive, Capability::rewrite}, Backend::groq);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->missReason, QStringLiteral("expiring"));
    // The narrower key never had an entry of its own.
    const auto narrowLate = prewarm({Capability::rewrite}, Backend::groq);
    ASSERT_TRUE(narrowLate.has_value());
    EXPECT_TRUE(narrowLate->cacheHit);
}

TEST_P(CloudSessionCacheTest, NarrowerGrantIsForbiddenAndNotCached)
{
    backend.grantedCapabilities = QJsonArray {QStringLiteral("deepgram_live")};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = prewarm({Capability::rewrite, Capability::deepgramLive}, Backend::cerebras);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(),
            SharedCloudClientFailure(SharedCloudClientError::make(SharedCloudClientErrorKind::forbidden,
                QStringLiteral("Cloud session is not enabled for every requested operation."))));
    }
    EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/cloud/session")).size(), 2);
    EXPECT_EQ(client->cache().size(), 0);
}

TEST_P(CloudSessionCacheTest, RefusalsBeforeAnyRequest)
{
    auto outcome = prewarm({}, std::nullopt);
    EXPECT_EQ(outcome.error(),
        SharedCloudClientFailure(SharedCloudClientError::make(SharedCloudClientErrorKind::badRequest,
            QStringLiteral("Cloud session capabilities were empty."))));
    SharedCloudClient::LiveTranscriptionArguments live;
    live.rewriteExpected = true;
    const auto stream = QCoro::waitFor(client->startLiveTranscriptionSession(live));
    EXPECT_EQ(stream.error(),
        SharedCloudClientFailure(SharedCloudClientError::make(SharedCloudClientErrorKind::badRequest,
            QStringLiteral("Cloud session rewrite backend was required."))));
    accessToken.reset();
    outcome = prewarm({Capability::deepgramLive}, std::nullopt);
    EXPECT_EQ(outcome.error(),
        SharedCloudClientFailure(SharedCloudAccessTokenError {QStringLiteral("Signed out.")}));
    EXPECT_TRUE(server.requests().isEmpty());
}

// --- routes, credentials and errors on both transports --------------------------------

TEST_P(CloudClientTest, EachRouteCarriesItsCredential)
{
    ASSERT_TRUE(QCoro::waitFor(client->models()).has_value());

    SharedCloudClient::LiveTranscriptionArguments live;
    live.deviceID = QStringLiteral("device");
    live.clientSessionID = QStringLiteral("client");
    live.rewriteBackend = Backend::groq;
    live.headers = {{QStringLiteral("x-murmelo-cloud-session"), QStringLiteral("forged")},
        {QStringLiteral("X-Caller"), QStringLiteral("1")}};
    const auto stream = QCoro::waitFor(client->startLiveTranscriptionSession(live));
    ASSERT_TRUE(stream.has_value()) << describe(stream.error()).toStdString();
    EXPECT_EQ(stream->websocketURL, QStringLiteral("wss://localhost:1/v1/listen?x=1"));
    const auto connected
        = QCoro::waitFor(client->markLiveTranscriptionConnected(stream->leaseId, Purpose::paid));
    ASSERT_TRUE(connected.has_value());
    EXPECT_EQ((*connected)->routeMs, 2);
    ASSERT_TRUE(
        QCoro::waitFor(client->closeLiveTranscription(stream->leaseId,
                           SharedCloudStreamCloseStatus::completed, 1000, std::nullopt, 12, Purpose::paid))
            .has_value());

    SharedCloudClient::RewriteArguments withToken;
    withToken.systemPrompt = QStringLiteral("s");
    withToken.userMessage = QStringLiteral("u");
    withToken.rewriteOperationToken = QStringLiteral("op-token");
    const auto direct = QCoro::waitFor(client->rewrite(withToken));
    ASSERT_TRUE(direct.has_value());
    EXPECT_FALSE(direct->clientSessionTimings.has_value());
    SharedCloudClient::RewriteArguments blankToken = withToken;
    blankToken.rewriteOperationToken = QStringLiteral(" \n");
    const auto viaSession = QCoro::waitFor(client->rewrite(blankToken));
    ASSERT_TRUE(viaSession.has_value());
    EXPECT_TRUE(viaSession->clientSessionTimings.has_value());

    const auto operation = QCoro::waitFor(client->reserveRewriteV2Operation(QStringLiteral("device"),
        QStringLiteral("client"), QStringLiteral("t"), std::nullopt, Purpose::paid));
    ASSERT_TRUE(operation.has_value()) << describe(operation.error()).toStdString();
    const auto edge = QCoro::waitFor(client->rewriteV2(*operation, QStringLiteral("text"), std::nullopt, {}));
    ASSERT_TRUE(edge.has_value()) << describe(edge.error()).toStdString();
    EXPECT_EQ(edge->text, QStringLiteral("Edge."));
    ASSERT_EQ(observed.size(), 1);
    EXPECT_EQ(observed.first().operationId, QStringLiteral("op"));
    EXPECT_GT(observed.first().requestBytes, 0);

    const auto bearerOnly = [](const FakeHttpRequest &request) {
        return request.header(QStringLiteral("authorization")) == QStringLiteral("Bearer user-token")
            && !request.header(QStringLiteral("x-murmelo-cloud-session"));
    };
    const auto sessionOnly = [](const FakeHttpRequest &request) {
        return !request.header(QStringLiteral("authorization"))
            && request.headerCount(QStringLiteral("x-murmelo-cloud-session")) == 1
            && request.header(QStringLiteral("x-murmelo-cloud-session"))
                   .value_or(QString())
                   .startsWith(QStringLiteral("session-"));
    };
    const auto neither = [](const FakeHttpRequest &request) {
        return !request.header(QStringLiteral("authorization"))
            && !request.header(QStringLiteral("x-murmelo-cloud-session"));
    };
    for (const auto &request : server.requests()) {
        const QString route = request.method + QLatin1Char(' ') + request.path;
        EXPECT_FALSE(request.header(QStringLiteral("x-murmelo-debug-build")).has_value())
            << route.toStdString();
        if (request.path == QLatin1String("/api/cloud/models")
            || request.path == QLatin1String("/api/cloud/session")
            || request.path == QLatin1String("/api/cloud/v2/rewrite-operation")) {
            EXPECT_TRUE(bearerOnly(request)) << route.toStdString();
        } else if (request.path == QLatin1String("/api/cloud/stream-token")) {
            EXPECT_TRUE(sessionOnly(request)) << route.toStdString();
        } else if (request.path == QLatin1String("/edge/rewrite")) {
            EXPECT_TRUE(neither(request)) << route.toStdString();
        }
    }
    const auto rewrites = backend.requestsTo(QStringLiteral("/api/cloud/rewrites"));
    ASSERT_EQ(rewrites.size(), 2);
    EXPECT_TRUE(neither(rewrites.at(0)));
    EXPECT_TRUE(sessionOnly(rewrites.at(1)));

    const auto streams = backend.requestsTo(QStringLiteral("/api/cloud/stream-token"));
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams.at(0).header(QStringLiteral("x-caller")), QStringLiteral("1"));
    EXPECT_FALSE(bodyOf(streams.at(0)).contains(QStringLiteral("rewriteBackend")));
    EXPECT_EQ(bodyOf(streams.at(0)).value(QStringLiteral("appVersion")).toString(), QStringLiteral("0.1.0"));
    EXPECT_EQ(bodyOf(streams.at(1)),
        (QJsonObject {{QStringLiteral("leaseId"), QStringLiteral("lease-1")},
            {QStringLiteral("event"), QStringLiteral("connected")}}));
    EXPECT_EQ(bodyOf(streams.at(2)).value(QStringLiteral("latencyMs")).toInt(), 12);
    EXPECT_EQ(testing::runningCurlChildren(), 0);
}

TEST_P(CloudClientTest, BackendStatusesMapToClientErrors)
{
    using K = SharedCloudClientErrorKind;
    const struct {
        FakeHttpReply reply;
        SharedCloudClientError expected;
    } cases[] = {
        {FakeHttpReply::json(401, R"({"message":"expired"})"), SharedCloudClientError::make(K::unauthorized)},
        {FakeHttpReply::json(403, R"({"message":"Upgrade to use cloud."})"),
            SharedCloudClientError::make(K::forbidden, QStringLiteral("Upgrade to use cloud."))},
        {FakeHttpReply::json(409, R"({"message":"busy"})"),
            SharedCloudClientError::make(K::conflict, QStringLiteral("busy"))},
        {FakeHttpReply::json(429, R"({"message":"slow down","retry_after_seconds":3})"),
            SharedCloudClientError::make(K::rateLimited, QStringLiteral("slow down"))},
        {FakeHttpReply::json(500, ""),
            SharedCloudClientError::make(K::backendFailure, QStringLiteral("Cloud backend request failed."))},
        {FakeHttpReply::json(200, R"({"leaseId":1})"), SharedCloudClientError::make(K::invalidResponse)},
    };
    for (const auto &entry : cases) {
        backend.scripted = entry.reply;
        SharedCloudClient::LiveTranscriptionArguments live;
        const auto outcome = QCoro::waitFor(client->startLiveTranscriptionSession(live));
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), SharedCloudClientFailure(entry.expected))
            << describe(outcome.error()).toStdString();
    }
    EXPECT_EQ(SharedCloudClientError::make(K::unauthorized).description(),
        QStringLiteral("Cloud request was not authorized."));
    EXPECT_EQ(SharedCloudClientError::make(K::invalidResponse).description(),
        QStringLiteral("Murmelo got an invalid cloud response."));

    backend.scripted = FakeHttpReply::json(500, "");
    const auto failedEdge = QCoro::waitFor(client->rewriteV2(
        SharedCloudRewriteV2OperationResponse {1, {}, {}, server.url(QStringLiteral("/edge/rewrite"))},
        QStringLiteral("t"), std::nullopt, {}));
    EXPECT_FALSE(failedEdge.has_value());
    EXPECT_TRUE(observed.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(NetworkManager, CloudSessionCacheTest, ::testing::Values(Route::networkManager));
INSTANTIATE_TEST_SUITE_P(BothTransports, CloudClientTest,
    ::testing::Values(Route::curl, Route::networkManager), [](const ::testing::TestParamInfo<Route> &info) {
        return info.param == Route::curl ? std::string("Curl") : std::string("NetworkManager");
    });

} // namespace
} // namespace murmelo
