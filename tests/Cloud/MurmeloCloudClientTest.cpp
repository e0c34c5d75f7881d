#include "Cloud/MurmeloCloudClient.h"

#include "Cloud/CloudTestSupport.h"
#include "Cloud/ServiceEndpoints.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::FakeHttpReply;
using testing::FakeHttpRequest;
using testing::FakeHttpsBackend;
using Kind = MurmeloCloudClientErrorKind;
using Purpose = SharedCloudSessionPurpose;

QJsonObject bodyOf(const FakeHttpRequest &request)
{
    return json::parseObject(request.body).value_or(QJsonObject());
}

// The backend's cloud routes with a scripted answer per path; every request is kept.
class CloudRoutes {
public:
    explicit CloudRoutes(FakeHttpsBackend &server)
        : m_server(server)
    {
        server.setHandler([this](const FakeHttpRequest &request) { return answer(request); });
    }

    QMap<QString, FakeHttpReply> scripted;

    QList<FakeHttpRequest> requestsTo(const QString &path, const QString &method = {}) const
    {
        QList<FakeHttpRequest> result;
        for (const auto &request : m_server.requests()) {
            if (request.path == path && (method.isEmpty() || request.method == method))
                result.append(request);
        }
        return result;
    }

private:
    FakeHttpReply answer(const FakeHttpRequest &request)
    {
        const QString key = request.method + QLatin1Char(' ') + request.path;
        if (scripted.contains(key))
            return scripted.value(key);
        if (request.path == QLatin1String("/api/cloud/session")) {
            const QJsonObject body = bodyOf(request);
            QJsonObject session {{QStringLiteral("cloudSessionToken"), QStringLiteral("cloud-session")},
                {QStringLiteral("expiresAt"), QDateTime::currentMSecsSinceEpoch() + 3'600'000},
                {QStringLiteral("capabilities"), body.value(QStringLiteral("capabilities"))}};
            if (body.contains(QStringLiteral("rewriteBackend")))
                session.insert(
                    QStringLiteral("rewriteBackend"), body.value(QStringLiteral("rewriteBackend")));
            return FakeHttpReply::json(200, json::serialize(session));
        }
        if (key == QLatin1String("GET /api/cloud/models"))
            return FakeHttpReply::json(200,
                R"({"transcription":{"deepgram_live":{"enabled":true}},
                "rewrites":{"cerebras":{"enabled":false,"reason":"maintenance"},"groq":{"enabled":true}}})");
        if (key == QLatin1String("POST /api/cloud/stream-token"))
            return FakeHttpReply::json(200,
                R"({"leaseId":"lease-1","requestId":7,"accessToken":"live-token","expiresInSeconds":60,
                "websocketURL":"wss://localhost:1/v1/listen","model":"nova","sampleRateHz":16000,"channelCount":1,
                "encoding":"linear16","languageHint":null,"timings":{"routeMs":4,"providerMs":9,
                "phases":[{"phase":"mint","durationMs":3}]}})");
        if (key == QLatin1String("PATCH /api/cloud/stream-token"))
            return FakeHttpReply::json(200, R"({"timings":{"routeMs":2,"providerPhases":[]}})");
        if (request.path == QLatin1String("/api/cloud/rewrites"))
            return FakeHttpReply::json(
                200, R"({"text":"Rewritten.","backendID":"groq","timings":{"routeMs":5}})");
        if (request.path == QLatin1String("/api/cloud/rewrite-operation"))
            return FakeHttpReply::json(
                200, R"({"rewriteReservationId":"r","rewriteRequestId":1,"rewriteOperationToken":"op"})");
        if (request.path == QLatin1String("/api/cloud/v2/rewrite-operation")) {
            QJsonObject operation
                = *json::parseObject(R"({"schemaVersion":1,"operationId":"op","rewriteRequestId":"rr",
                "expiresAt":"later","operationToken":"tok","promptTemplateId":"sys_cleanup","promptVersionId":"v3",
                "promptRevision":1,"promptContentHash":"c","promptBundleHash":"b","provider":"cerebras",
                "gateway":"direct","model":"m","route":"cloudflare-direct-cerebras","maxTranscriptBytes":100,
                "maxOutputTokens":10})");
            operation.insert(
                QStringLiteral("edgeRewriteURL"), m_server.url(QStringLiteral("/edge/rewrite")).toString());
            return FakeHttpReply::json(200, json::serialize(operation));
        }
        if (request.path == QLatin1String("/edge/rewrite"))
            return FakeHttpReply::json(200,
                R"({"schemaVersion":1,"operationId":"op","rewriteRequestId":"rr","text":"Edge.",
                "provider":"cerebras","gateway":"direct","model":"m","route":"cloudflare-direct-cerebras",
                "promptTemplateId":"sys_cleanup","promptVersionId":"v3","promptContentHash":"c",
                "promptBundleHash":"b","timings":{"edgeTotalMs":3}})");
        return FakeHttpReply::json(404, R"({"message":"no route"})");
    }

    FakeHttpsBackend &m_server;
};

// Records what the client hands to its collaborators.
struct RecordingCollaborators {
    QList<ClientLatencyStep> steps;
    bool productAnalytics = false;
    bool anonymousMetrics = false;
    int flows = 0;
    int tokenRequests = 0;
    std::optional<QString> token = QStringLiteral("user-token");
    // Lets two requests overlap inside the token provider.
    int tokenDelayMs = 0;

    CloudClientCollaborators make()
    {
        CloudClientCollaborators result;
        result.recordStep = [this](const ClientLatencyStep &step) { steps.append(step); };
        result.isProductAnalyticsEnabled = [this] { return productAnalytics; };
        result.makeFlowID = [this] { return QStringLiteral("flow-%1").arg(++flows); };
        result.isAnonymousMetricsEnabled = [this] { return anonymousMetrics; };
        result.isVerbosePerformanceTracingEnabled = [] { return false; };
        result.accessToken = [this]() -> QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> {
            ++tokenRequests;
            if (tokenDelayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(tokenDelayMs));
            if (!token)
                co_return tl::unexpected(SharedCloudAccessTokenError {QStringLiteral("Signed out.")});
            co_return QString(*token);
        };
        return result;
    }
};

enum class Route { curl, networkManager };

std::string routeName(const ::testing::TestParamInfo<Route> &info)
{
    return info.param == Route::curl ? "Curl" : "NetworkManager";
}

class MurmeloCloudClientTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "openssl could not make the test certificates";
        testing::useLoopbackHosts(server.host());
        AccessTokenResolutionDiagnostics::setWriterForTesting(
            [this](const QString &message, LogLevel level, LogCategory category) {
                EXPECT_EQ(level, LogLevel::debug);
                EXPECT_EQ(category, LogCategory::network);
                logLines.append(message);
            });
        client = makeClient(server.url(QStringLiteral("/api")));
    }

    void TearDown() override { AccessTokenResolutionDiagnostics::setWriterForTesting({}); }

    std::unique_ptr<MurmeloCloudClient> makeClient(const QUrl &base)
    {
        MurmeloCloudClient::Configuration configuration;
        configuration.baseURL = base;
        configuration.session = GetParam() == Route::curl ? nullptr : &session;
        configuration.collaborators = collaborators.make();
        return std::make_unique<MurmeloCloudClient>(std::move(configuration));
    }

    template <typename T> auto wait(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

    MurmeloCloudClient::Outcome<MurmeloCloudStreamTokenResponse> streamToken(
        std::optional<QString> backend = std::nullopt)
    {
        MurmeloCloudClient::LiveTranscriptionArguments arguments;
        arguments.deviceID = QStringLiteral("device");
        arguments.clientSessionID = QStringLiteral("dictation");
        arguments.rewriteExpected = backend.has_value();
        arguments.rewriteBackend = backend;
        return wait(client->startLiveTranscriptionSession(arguments));
    }

    int logged(const QString &category) const
    {
        return int(logLines.count(QStringLiteral("Access token requested: category=") + category));
    }

    FakeHttpsBackend server;
    CloudRoutes routes {server};
    QNetworkAccessManager session;
    RecordingCollaborators collaborators;
    QStringList logLines;
    std::unique_ptr<MurmeloCloudClient> client;
};

// --- errors ---------------------------------------------------------------------------

struct RefusalCase {
    int status;
    QByteArray body;
    MurmeloCloudClientError expected;
};

TEST_P(MurmeloCloudClientTest, EveryBackendRefusalReachesTheCallerAsItsCase)
{
    const QString fallback = QStringLiteral("Cloud backend request failed.");
    const QString said = QStringLiteral("Said the backend.");
    const QByteArray failureBody = R"({"error":"e","message":"Said the backend.","retry_after_seconds":3})";
    const QList<RefusalCase> cases = {
        {400, failureBody, {Kind::badRequest, said}},
        {400, "", {Kind::badRequest, fallback}},
        {401, failureBody, {Kind::unauthorized, {}}},
        {401, "", {Kind::unauthorized, {}}},
        {403, failureBody, {Kind::forbidden, said}},
        {403, "<html>", {Kind::forbidden, fallback}},
        {409, failureBody, {Kind::conflict, said}},
        {409, "", {Kind::conflict, fallback}},
        {429, failureBody, {Kind::rateLimited, said}},
        {429, "", {Kind::rateLimited, fallback}},
        {500, failureBody, {Kind::backendFailure, said}},
        {500, "", {Kind::backendFailure, fallback}},
        {503, failureBody, {Kind::backendFailure, said}},
        {503, "", {Kind::backendFailure, fallback}},
        {200, "not json", {Kind::invalidResponse, {}}},
        {200, R"({"leaseId":"lease-1","requestId":"7"})", {Kind::invalidResponse, {}}},
    };
    for (const auto &refusal : cases) {
        SCOPED_TRACE(::testing::Message() << refusal.status << " " << refusal.body.constData());
        routes.scripted.insert(QStringLiteral("POST /api/cloud/stream-token"),
            FakeHttpReply::json(refusal.status, refusal.body));
        const auto outcome = streamToken();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), MurmeloCloudClientFailure(refusal.expected));
        EXPECT_EQ(describe(outcome.error()),
            refusal.expected.kind == Kind::unauthorized
                ? QStringLiteral("Sign in again to use Murmelo cloud processing.")
                : refusal.expected.kind == Kind::invalidResponse
                ? QStringLiteral("Murmelo cloud returned an invalid response.")
                : refusal.expected.message);
        ASSERT_FALSE(collaborators.steps.isEmpty());
        EXPECT_EQ(collaborators.steps.last().status, QStringLiteral("failed"));
    }
}

TEST_P(MurmeloCloudClientTest, AFailedConnectionIsInvalidOnCurlAndUnchangedOnTheNetworkManager)
{
    // Nothing listens on port 1.
    auto unreachable = makeClient(QUrl(QStringLiteral("https://localhost:1/api")));
    const auto outcome = wait(unreachable->rewrite({QStringLiteral("s"), QStringLiteral("u"),
        QStringLiteral("cerebras"), std::nullopt, std::nullopt, QStringLiteral("op"), Purpose::paid}));
    ASSERT_FALSE(outcome.has_value());
    if (GetParam() == Route::curl) {
        EXPECT_EQ(
            outcome.error(), MurmeloCloudClientFailure(MurmeloCloudClientError::make(Kind::invalidResponse)));
    } else {
        const auto *transport = std::get_if<SharedBackendError>(&outcome.error());
        ASSERT_NE(transport, nullptr);
        EXPECT_TRUE(std::holds_alternative<UrlError>(*transport));
    }
}

TEST_P(MurmeloCloudClientTest, TheAccountsFailureArrivesUnchanged)
{
    collaborators.token.reset();
    const auto outcome = streamToken();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(),
        MurmeloCloudClientFailure(SharedCloudAccessTokenError {QStringLiteral("Signed out.")}));
    EXPECT_TRUE(server.requests().isEmpty());

    const auto token = wait(client->resolveAccessToken(AccessTokenResolutionCategory::analyticsActivity));
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().message, QStringLiteral("Signed out."));
    EXPECT_EQ(logged(QStringLiteral("analytics_activity")), 1);
}

TEST_P(MurmeloCloudClientTest, UnknownBackendIdentifiersFailBeforeAnyRequest)
{
    const auto refused = MurmeloCloudClientFailure(MurmeloCloudClientError::make(
        Kind::badRequest, QStringLiteral("Unsupported cloud rewrite backend.")));
    const auto rewrite = wait(client->rewrite(
        {QStringLiteral("0123456789"), QStringLiteral("ab\U0001F600cd"), QStringLiteral("Cerebras")}));
    EXPECT_EQ(rewrite.error(), refused);
    ASSERT_EQ(collaborators.steps.size(), 1);
    const ClientLatencyStep &step = collaborators.steps.first();
    EXPECT_EQ(step.step, QStringLiteral("cloud_rewrite_client_latency"));
    EXPECT_EQ(step.metric, QStringLiteral("cloud_rewrite_client_latency"));
    EXPECT_EQ(step.status, QStringLiteral("failed"));
    EXPECT_EQ(step.thresholdMs, 8000);
    EXPECT_EQ(step.context.flowKind, QStringLiteral("cloud"));
    EXPECT_EQ(step.details.value(QStringLiteral("backend")).toString(), QStringLiteral("Cerebras"));
    // Ten characters plus five, one of them an emoji of two UTF-16 units.
    EXPECT_EQ(step.details.value(QStringLiteral("input_chars")).toLongLong(), 15);
    EXPECT_EQ(step.tags,
        (QMap<QString, QString> {{QStringLiteral("area"), QStringLiteral("cloud")},
            {QStringLiteral("surface"), QStringLiteral("cloud_client")},
            {QStringLiteral("backend"), QStringLiteral("Cerebras")}}));

    EXPECT_EQ(streamToken(QStringLiteral("Groq")).error(), refused);
    ASSERT_EQ(collaborators.steps.size(), 2);
    EXPECT_EQ(collaborators.steps.last().status, QStringLiteral("failed"));
    EXPECT_EQ(collaborators.steps.last().step, QStringLiteral("cloud_stream_token_client_latency"));

    EXPECT_EQ(wait(client->prewarmRewriteSession(QStringLiteral("openai"), Purpose::paid)).error(), refused);
    EXPECT_EQ(wait(client->reserveRewriteOperation(
                       QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("GROQ"), Purpose::paid))
                  .error(),
        refused);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(collaborators.tokenRequests, 0);
}

// --- access-token categories ----------------------------------------------------------

TEST_P(MurmeloCloudClientTest, EachRequestLogsItsOwnCategory)
{
    const auto token = streamToken();
    ASSERT_TRUE(token.has_value()) << describe(token.error()).toStdString();
    EXPECT_EQ(logLines, QStringList {QStringLiteral("Access token requested: category=stream_token")});

    logLines.clear();
    ASSERT_TRUE(wait(client->markLiveTranscriptionConnected(token->leaseId, Purpose::paid)).has_value());
    EXPECT_TRUE(logLines.isEmpty());

    ASSERT_TRUE(wait(client->markLiveTranscriptionFinalized(token->leaseId, Purpose::paid)).has_value());
    EXPECT_EQ(logged(QStringLiteral("finalize_or_close")), 2);
    EXPECT_EQ(logLines.size(), 2);

    logLines.clear();
    ASSERT_TRUE(wait(client->reserveRewriteOperation(
                         QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("groq"), Purpose::paid))
                    .has_value());
    EXPECT_TRUE(logLines.isEmpty());
    ASSERT_TRUE(wait(client->fetchBackendAvailability()).liveTranscription.enabled);
    EXPECT_TRUE(logLines.isEmpty());
    for (const QString &line : std::as_const(logLines))
        EXPECT_FALSE(line.contains(QStringLiteral("user-token")));
}

TEST_P(MurmeloCloudClientTest, ConcurrentOperationsNeverSeeEachOthersCategory)
{
    collaborators.tokenDelayMs = 20;
    MurmeloCloudClient::LiveTranscriptionArguments live;
    live.deviceID = QStringLiteral("device");
    live.clientSessionID = QStringLiteral("dictation");
    auto stream = client->startLiveTranscriptionSession(live);
    auto reservation = client->reserveRewriteV2Operation(QStringLiteral("device"),
        QStringLiteral("dictation"), QStringLiteral("sys_cleanup"), std::nullopt, Purpose::paid);
    auto connected = client->markLiveTranscriptionConnected(QStringLiteral("lease-0"), Purpose::paid);
    ASSERT_TRUE(wait(std::move(stream)).has_value());
    ASSERT_TRUE(wait(std::move(reservation)).has_value());
    ASSERT_TRUE(wait(std::move(connected)).has_value());
    EXPECT_EQ(logged(QStringLiteral("stream_token")), 1);
    EXPECT_EQ(logged(QStringLiteral("rewrite_reservation")), 1);
    EXPECT_EQ(logLines.size(), 2);
    EXPECT_EQ(collaborators.tokenRequests, 3);
}

// --- the lease end to end -------------------------------------------------------------

TEST_P(MurmeloCloudClientTest, AStreamLeaseFromTokenToClose)
{
    collaborators.productAnalytics = true;
    collaborators.anonymousMetrics = true;
    const auto token = streamToken();
    ASSERT_TRUE(token.has_value()) << describe(token.error()).toStdString();
    EXPECT_EQ(token->leaseId, QStringLiteral("lease-1"));
    EXPECT_EQ(token->requestId, 7);
    EXPECT_EQ(token->accessToken, QStringLiteral("live-token"));
    EXPECT_EQ(token->websocketURL, QStringLiteral("wss://localhost:1/v1/listen"));
    EXPECT_FALSE(token->languageHint.has_value());
    ASSERT_TRUE(token->timings.has_value());
    EXPECT_EQ(token->timings->routeMs, 4);
    EXPECT_EQ(token->timings->phases, (QList<MurmeloCloudRouteTimingPhase> {{QStringLiteral("mint"), 3}}));
    EXPECT_FALSE(token->timings->providerPhases.has_value());

    ASSERT_EQ(collaborators.steps.size(), 1);
    const ClientLatencyStep step = collaborators.steps.first();
    EXPECT_EQ(step.status, QStringLiteral("completed"));
    EXPECT_EQ(step.metric, QStringLiteral("cloud_stream_token_client_latency"));
    EXPECT_EQ(step.thresholdMs, 4000);
    EXPECT_TRUE(step.details.isEmpty());
    EXPECT_EQ(step.tags,
        (QMap<QString, QString> {{QStringLiteral("flow_kind"), QStringLiteral("cloud_live")},
            {QStringLiteral("component"), QStringLiteral("cloud_stream_token_client")}}));

    const auto connected = wait(client->markLiveTranscriptionConnected(token->leaseId, Purpose::paid));
    ASSERT_TRUE(connected.has_value());
    ASSERT_TRUE(connected->has_value());
    EXPECT_EQ((*connected)->providerPhases, QList<MurmeloCloudRouteTimingPhase>());
    ASSERT_TRUE(wait(client->markLiveTranscriptionFinalized(token->leaseId, Purpose::paid)).has_value());
    const auto closed
        = wait(client->closeLiveTranscription({token->leaseId, MurmeloCloudStreamCloseStatus::cancelled, 1000,
            QStringLiteral("live_no_audio_frames"), 12, Purpose::paid}));
    ASSERT_TRUE(closed.has_value());

    // What the backend saw: one cloud session for the account's bearer, then the
    // stream routes under that session with the flow's headers.
    const auto sessions = routes.requestsTo(QStringLiteral("/api/cloud/session"));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().header(QStringLiteral("authorization")), QStringLiteral("Bearer user-token"));
    const auto tokens = routes.requestsTo(QStringLiteral("/api/cloud/stream-token"), QStringLiteral("POST"));
    ASSERT_EQ(tokens.size(), 1);
    const FakeHttpRequest &post = tokens.first();
    EXPECT_EQ(post.header(QStringLiteral("x-murmelo-cloud-session")), QStringLiteral("cloud-session"));
    EXPECT_FALSE(post.header(QStringLiteral("authorization")).has_value());
    EXPECT_EQ(post.header(QStringLiteral("x-performance-trace-id")), step.context.traceID);
    EXPECT_EQ(post.header(QStringLiteral("x-anonymous-metrics-enabled")), QStringLiteral("1"));
    const QJsonObject body = bodyOf(post);
    EXPECT_EQ(body.value(QStringLiteral("deviceId")).toString(), QStringLiteral("device"));
    EXPECT_EQ(body.value(QStringLiteral("clientSessionId")).toString(), QStringLiteral("dictation"));
    EXPECT_FALSE(body.contains(QStringLiteral("rewriteBackend")));
    EXPECT_EQ(body.value(QStringLiteral("appPlatform")).toString(), QStringLiteral("macos"));
    EXPECT_EQ(body.value(QStringLiteral("appVersion")).toString(), QStringLiteral(MURMELO_VERSION));
    EXPECT_FALSE(body.value(QStringLiteral("buildNumber")).toString().isEmpty());
    EXPECT_TRUE(body.value(QStringLiteral("posthogConsentGranted")).toBool());

    const auto patches
        = routes.requestsTo(QStringLiteral("/api/cloud/stream-token"), QStringLiteral("PATCH"));
    ASSERT_EQ(patches.size(), 3);
    QStringList events;
    for (const auto &patch : patches) {
        EXPECT_EQ(patch.header(QStringLiteral("x-murmelo-cloud-session")), QStringLiteral("cloud-session"));
        EXPECT_EQ(bodyOf(patch).value(QStringLiteral("leaseId")).toString(), QStringLiteral("lease-1"));
        events.append(bodyOf(patch).value(QStringLiteral("event")).toString());
    }
    EXPECT_EQ(events,
        (QStringList {QStringLiteral("connected"), QStringLiteral("finalized"), QStringLiteral("closed")}));
    const QJsonObject close = bodyOf(patches.last());
    EXPECT_EQ(close.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(close.value(QStringLiteral("closeCode")).toInt(), 1000);
    EXPECT_EQ(close.value(QStringLiteral("closeReason")).toString(), QStringLiteral("live_no_audio_frames"));
    EXPECT_EQ(close.value(QStringLiteral("latencyMs")).toInt(), 12);

    // Consent is read for every request.
    collaborators.productAnalytics = false;
    ASSERT_TRUE(streamToken().has_value());
    const auto again = routes.requestsTo(QStringLiteral("/api/cloud/stream-token"), QStringLiteral("POST"));
    EXPECT_FALSE(bodyOf(again.last()).value(QStringLiteral("posthogConsentGranted")).toBool());
}

// --- rewrites and availability ----------------------------------------------------------

TEST_P(MurmeloCloudClientTest, RewritesOfBothGenerations)
{
    const auto first
        = wait(client->rewrite({QStringLiteral("system"), QStringLiteral("user"), QStringLiteral("groq")}));
    ASSERT_TRUE(first.has_value()) << describe(first.error()).toStdString();
    EXPECT_EQ(first->text, QStringLiteral("Rewritten."));
    EXPECT_EQ(first->backendID, QStringLiteral("groq"));
    ASSERT_TRUE(first->clientSessionTimings.has_value());
    EXPECT_EQ(first->clientSessionTimings->capability, QStringLiteral("rewrite"));
    EXPECT_FALSE(first->clientSessionTimings->cacheHit);
    EXPECT_TRUE(first->clientSessionTimings->postStopSessionMintDetected);
    const QJsonObject sent = bodyOf(routes.requestsTo(QStringLiteral("/api/cloud/rewrites")).first());
    EXPECT_FALSE(sent.contains(QStringLiteral("liveStreamLeaseId")));
    EXPECT_FALSE(sent.contains(QStringLiteral("rewriteReservationId")));
    EXPECT_FALSE(sent.contains(QStringLiteral("rewriteOperationToken")));
    EXPECT_EQ(collaborators.steps.last().status, QStringLiteral("completed"));

    const auto operation = wait(client->reserveRewriteV2Operation(QStringLiteral("device"),
        QStringLiteral("dictation"), QStringLiteral("sys_cleanup"), QStringLiteral("v3"), Purpose::paid));
    ASSERT_TRUE(operation.has_value()) << describe(operation.error()).toStdString();
    const auto reservation = routes.requestsTo(QStringLiteral("/api/cloud/v2/rewrite-operation")).first();
    EXPECT_EQ(reservation.header(QStringLiteral("authorization")), QStringLiteral("Bearer user-token"));
    EXPECT_EQ(bodyOf(reservation).value(QStringLiteral("promptVersionId")).toString(), QStringLiteral("v3"));

    CloudRewriteClienting &clienting = *client;
    const auto second = wait(clienting.rewriteV2(*operation, QStringLiteral("transcript"), std::nullopt, {}));
    ASSERT_TRUE(second.has_value()) << describe(second.error()).toStdString();
    EXPECT_EQ(second->text, QStringLiteral("Edge."));
    EXPECT_EQ(second->backendID, QStringLiteral("cerebras"));
    EXPECT_FALSE(second->clientSessionTimings.has_value());
    const ClientLatencyStep &step = collaborators.steps.last();
    EXPECT_EQ(step.step, QStringLiteral("cloud_rewrite_v2_client_latency"));
    EXPECT_EQ(step.metric, QStringLiteral("cloud_rewrite_client_latency"));
    EXPECT_EQ(step.status, QStringLiteral("completed"));
    EXPECT_EQ(
        step.details.value(QStringLiteral("prompt_template_id")).toString(), QStringLiteral("sys_cleanup"));
    EXPECT_EQ(step.details.value(QStringLiteral("input_chars")).toLongLong(), 10);
    EXPECT_EQ(step.tags.value(QStringLiteral("route")), QStringLiteral("v2"));

    routes.scripted.insert(QStringLiteral("POST /edge/rewrite"),
        FakeHttpReply::json(409, R"({"message":"Operation already used."})"));
    const auto refused
        = wait(clienting.rewriteV2(*operation, QStringLiteral("transcript"), std::nullopt, {}));
    EXPECT_EQ(refused.error(),
        MurmeloCloudClientFailure(
            MurmeloCloudClientError::make(Kind::conflict, QStringLiteral("Operation already used."))));
    EXPECT_EQ(collaborators.steps.last().status, QStringLiteral("failed"));
}

TEST_P(MurmeloCloudClientTest, BackendAvailability)
{
    auto availability = wait(client->fetchBackendAvailability());
    EXPECT_EQ(availability.liveTranscription, (CloudBackendState {true, std::nullopt}));
    EXPECT_EQ(availability.rewrite, (CloudBackendState {false, QStringLiteral("maintenance")}));
    const ClientLatencyStep &step = collaborators.steps.last();
    EXPECT_EQ(step.metric, QStringLiteral("cloud_models_client_latency"));
    EXPECT_EQ(step.status, QStringLiteral("completed"));
    EXPECT_EQ(step.thresholdMs, 2000);

    // Groq enabled and no cerebras entry: the rewrite backend is off.
    routes.scripted.insert(QStringLiteral("GET /api/cloud/models"),
        FakeHttpReply::json(200, R"({"transcription":{},"rewrites":{"groq":{"enabled":true}}})"));
    availability = wait(client->fetchBackendAvailability());
    EXPECT_EQ(availability, CloudBackendAvailability {});

    routes.scripted.insert(QStringLiteral("GET /api/cloud/models"), FakeHttpReply::json(500, ""));
    availability = wait(client->fetchBackendAvailability());
    EXPECT_EQ(availability, CloudBackendAvailability {});
    EXPECT_EQ(collaborators.steps.last().status, QStringLiteral("failed"));
}

TEST_P(MurmeloCloudClientTest, WithoutASiteHostNothingIsSent)
{
    qputenv("MURMELO_TEST_WEBSITE_HOST", "");
    ServiceHosts::resetForTesting();
    MurmeloCloudClient::Configuration configuration;
    configuration.baseURL = ServiceEndpoints::customerAccountBaseURL();
    configuration.session = GetParam() == Route::curl ? nullptr : &session;
    configuration.collaborators = collaborators.make();
    MurmeloCloudClient unconfigured(std::move(configuration));

    const auto invalid = MurmeloCloudClientFailure(MurmeloCloudClientError::make(Kind::invalidResponse));
    MurmeloCloudClient::LiveTranscriptionArguments live;
    EXPECT_EQ(wait(unconfigured.startLiveTranscriptionSession(live)).error(), invalid);
    EXPECT_EQ(wait(unconfigured.rewrite({QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("groq")}))
                  .error(),
        invalid);
    EXPECT_EQ(wait(unconfigured.closeLiveTranscription({QStringLiteral("lease")})).error(), invalid);
    EXPECT_EQ(wait(unconfigured.fetchBackendAvailability()), CloudBackendAvailability {});
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(testing::runningCurlChildren(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothTransports, MurmeloCloudClientTest, ::testing::Values(Route::curl, Route::networkManager), routeName);

} // namespace
} // namespace murmelo
