#include "Cloud/SharedCloudRewriteContracts.h"
#include "Cloud/SharedCloudRouteTimings.h"
#include "Cloud/SharedCloudSessionContracts.h"
#include "Support/Json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

QJsonObject parse(const char *text)
{
    const auto object = json::parseObject(QByteArray(text));
    EXPECT_TRUE(object.has_value()) << text;
    return object.value_or(QJsonObject());
}

QString compact(const QJsonObject &object)
{
    // Sorted keys make the comparison independent of insertion order.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const SharedCloudClientAttribution fullAttribution {
    AppPlatform::macos, QStringLiteral("1.2"), QStringLiteral("42"), true};
const SharedCloudClientAttribution bareAttribution {AppPlatform::ios, std::nullopt, std::nullopt, false};

// --- route timings ----------------------------------------------------------------------

TEST(RouteTimings, EdgeTimingsConvertInTableOrder)
{
    const struct {
        const char *json;
        SharedCloudRouteTimings expected;
    } cases[] = {
        {"{}", {}},
        {R"({"providerFetchMs":120})",
            {std::nullopt, 120, std::nullopt, std::nullopt,
                QList<SharedCloudTimingPhase> {{QStringLiteral("provider_fetch"), 120}},
                SharedCloudProviderTiming {std::nullopt, std::nullopt, std::nullopt, 120}}},
        {R"({"edgeTotalMs":9,"edgeBodyParseMs":null})",
            {9, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"guardTotalMs":5,"edgeBodyParseMs":1})",
            {std::nullopt, std::nullopt, std::nullopt,
                QList<SharedCloudTimingPhase> {
                    {QStringLiteral("edge_body_parse"), 1}, {QStringLiteral("guard_total"), 5}},
                std::nullopt, std::nullopt}},
    };
    for (const auto &entry : cases) {
        const auto edge = SharedCloudRewriteV2EdgeTimings::fromJson(parse(entry.json));
        ASSERT_TRUE(edge.has_value()) << entry.json;
        EXPECT_EQ(edge->routeTimings(), entry.expected) << entry.json;
    }
    EXPECT_FALSE(SharedCloudRewriteV2EdgeTimings::fromJson(parse(R"({"guardAlarmMs":12.5})")).has_value());
}

TEST(RouteTimings, DecodeKeepsEmptyArraysAndRefusesBrokenPhases)
{
    auto timings = SharedCloudRouteTimings::fromJson(parse(R"({"phases":[],"routeMs":3,"other":"x"})"));
    ASSERT_TRUE(timings.has_value());
    EXPECT_EQ(timings->phases, QList<SharedCloudTimingPhase>());
    EXPECT_FALSE(timings->providerPhases.has_value());
    EXPECT_EQ(timings->routeMs, 3);
    for (const char *broken : {R"({"phases":[{"phase":"a"}]})", R"({"phases":[{"durationMs":1}]})",
             R"({"phases":[3]})", R"({"routeMs":"3"})", R"({"providerTiming":{"totalMs":1.5}})"})
        EXPECT_FALSE(SharedCloudRouteTimings::fromJson(parse(broken)).has_value()) << broken;
    EXPECT_EQ(compact(SharedCloudRouteTimings {}.toJson()), QStringLiteral("{}"));
    const SharedCloudRouteTimings full {1, 2, 3, QList<SharedCloudTimingPhase> {{QStringLiteral("a"), 4}},
        QList<SharedCloudTimingPhase> {}, SharedCloudProviderTiming {5, std::nullopt, std::nullopt, 6}};
    EXPECT_EQ(SharedCloudRouteTimings::fromJson(full.toJson()), full);
}

// --- cloud session and stream bodies ------------------------------------------------------

TEST(CloudSessionContracts, BodiesWriteOnlyPresentKeys)
{
    const struct {
        QJsonObject body;
        const char *expected;
    } cases[] = {
        {CloudSessionRequest {{SharedCloudCapability::rewrite, SharedCloudCapability::deepgramLive},
             SharedCloudSessionPurpose::paid, SharedCloudRewriteBackend::groq, std::nullopt}
                .toJson(),
            R"({"capabilities":["deepgram_live","rewrite"],"purpose":"paid","rewriteBackend":"groq"})"},
        {CloudSessionRequest {{SharedCloudCapability::deepgramLive},
             SharedCloudSessionPurpose::onboardingDemo, SharedCloudRewriteBackend::cerebras, bareAttribution}
                .toJson(),
            R"({"appPlatform":"ios","capabilities":["deepgram_live"],"posthogConsentGranted":false,"purpose":"onboarding_demo"})"},
        {StreamTokenRequest {QStringLiteral("d"), QStringLiteral("c"), std::nullopt, false,
             SharedCloudRewriteBackend::cerebras, fullAttribution}
                .toJson(),
            R"({"appPlatform":"macos","appVersion":"1.2","buildNumber":"42","clientSessionId":"c","deviceId":"d","posthogConsentGranted":true,"rewriteExpected":false})"},
        {StreamTokenRequest {QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("de"), true,
             SharedCloudRewriteBackend::cerebras, std::nullopt}
                .toJson(),
            R"({"clientSessionId":"c","deviceId":"d","languageHint":"de","rewriteBackend":"cerebras","rewriteExpected":true})"},
        {StreamLeasePatchRequest {QStringLiteral("L"), StreamLeasePatchRequest::Event::finalized,
             SharedCloudStreamCloseStatus::failed, 1000, QStringLiteral("x"), 5}
                .toJson(),
            R"({"event":"finalized","leaseId":"L"})"},
        {StreamLeasePatchRequest {QStringLiteral("L"), StreamLeasePatchRequest::Event::closed,
             SharedCloudStreamCloseStatus::cancelled, std::nullopt, QStringLiteral("user"), std::nullopt}
                .toJson(),
            R"({"closeReason":"user","event":"closed","leaseId":"L","status":"cancelled"})"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(compact(entry.body), QString::fromUtf8(entry.expected));
    EXPECT_FALSE(enumFromString<SharedCloudStreamCloseStatus>(u"Cancelled").has_value());
}

TEST(CloudSessionContracts, SessionAnswersReadStrictly)
{
    const auto ok = SharedCloudSessionResponse::fromJson(parse(
        R"({"cloudSessionToken":"t","expiresAt":1700000000000,"capabilities":["rewrite","rewrite"],"rewriteBackend":null})"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->capabilities, QSet<SharedCloudCapability> {SharedCloudCapability::rewrite});
    EXPECT_FALSE(ok->rewriteBackend.has_value());
    for (const char *broken : {
             R"({"cloudSessionToken":"t","expiresAt":"1","capabilities":[]})",
             R"({"cloudSessionToken":"t","expiresAt":1,"capabilities":["other"]})",
             R"({"cloudSessionToken":"t","expiresAt":1,"capabilities":[],"rewriteBackend":"Groq"})",
             R"({"cloudSessionToken":null,"expiresAt":1,"capabilities":[]})",
             R"({"expiresAt":1,"capabilities":[]})",
         })
        EXPECT_FALSE(SharedCloudSessionResponse::fromJson(parse(broken)).has_value()) << broken;
}

TEST(CloudSessionContracts, ModelsLifecycleAndStreamTokenAnswers)
{
    const auto models = SharedCloudModelsResponse::fromJson(parse(
        R"({"transcription":{"deepgram_live":{"enabled":true}},"rewrites":{"cerebras":{"enabled":false,"reason":"x"}}})"));
    ASSERT_TRUE(models.has_value());
    EXPECT_EQ(models->transcription.value(QStringLiteral("deepgram_live")),
        (SharedCloudBackendState {true, std::nullopt}));
    EXPECT_EQ(models->rewrites.value(QStringLiteral("cerebras")),
        (SharedCloudBackendState {false, QStringLiteral("x")}));
    EXPECT_FALSE(SharedCloudModelsResponse::fromJson(parse(R"({"transcription":{}})")).has_value());
    EXPECT_FALSE(SharedCloudModelsResponse::fromJson(parse(R"({"transcription":{"a":{}},"rewrites":{}})"))
                     .has_value());

    for (const char *empty : {"{}", R"({"timings":null})"}) {
        const auto lifecycle = StreamLifecycleResponse::fromJson(parse(empty));
        ASSERT_TRUE(lifecycle.has_value());
        EXPECT_FALSE(lifecycle->timings.has_value());
    }

    const char *token = R"({"leaseId":"L","requestId":7,"accessToken":"a","expiresInSeconds":60,
        "websocketURL":"wss://localhost/v1/listen","model":"m","sampleRateHz":16000,"channelCount":1,"encoding":"linear16"})";
    const auto minimal = SharedCloudStreamTokenResponse::fromJson(parse(token));
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->websocketURL, QStringLiteral("wss://localhost/v1/listen"));
    EXPECT_FALSE(minimal->languageHint || minimal->connectWindowSeconds || minimal->maxStreamSeconds
        || minimal->rewriteReservationId || minimal->rewriteOperationToken || minimal->maxTranscriptBytes
        || minimal->maxOutputTokens || minimal->rewriteReservationExpiresAt || minimal->timings);
    QByteArray wrongCase(token);
    wrongCase.replace("websocketURL", "websocketUrl");
    EXPECT_FALSE(SharedCloudStreamTokenResponse::fromJson(*json::parseObject(wrongCase)).has_value());
}

// --- rewrites --------------------------------------------------------------------------------

QJsonObject operationAnswer()
{
    return parse(R"({"schemaVersion":1,"operationId":"op","rewriteRequestId":"rr",
        "edgeRewriteURL":"https://edge.murmelo.example/rewrite","expiresAt":"2026-01-01T00:00:00Z","operationToken":"tok",
        "promptTemplateId":"t","promptVersionId":"v","promptRevision":3,"promptContentHash":"c","promptBundleHash":"b",
        "provider":"cerebras","gateway":"direct","model":"any","route":"cloudflare-direct-cerebras",
        "maxTranscriptBytes":1000,"maxOutputTokens":200})");
}

TEST(RewriteContracts, V2OperationRouteAndUrlChecks)
{
    const QString domain = QStringLiteral("murmelo.example");
    const QString route = QStringLiteral("Rewrite v2 response did not match the direct Cerebras route.");
    const QString url = QStringLiteral("Rewrite v2 response contained an unapproved edge rewrite URL.");
    const struct {
        const char *key;
        QJsonValue value;
        std::optional<QString> message; // none: accepted
    } cases[] = {
        {"model", QStringLiteral("other-model"), std::nullopt},
        {"experimentId", QJsonValue::Null, std::nullopt},
        {"edgeRewriteURL", QStringLiteral("HTTPS://A.B.MURMELO.EXAMPLE:8443/x"), std::nullopt},
        {"edgeRewriteURL", QStringLiteral("https://www.murmelo.example/x"), std::nullopt},
        {"edgeRewriteURL", QStringLiteral("https://murmelo.example"), std::nullopt},
        {"schemaVersion", 2, route},
        {"provider", QStringLiteral("Cerebras"), route},
        {"gateway", QStringLiteral("proxy"), route},
        {"route", QStringLiteral("other"), route},
        {"edgeRewriteURL", QStringLiteral("http://edge.murmelo.example/x"), url},
        {"edgeRewriteURL", QStringLiteral("https://evilmurmelo.example/x"), url},
        {"edgeRewriteURL", QStringLiteral("https://murmelo.example.evil/x"), url},
        {"edgeRewriteURL", QStringLiteral("mailto:x"), url},
    };
    for (const auto &entry : cases) {
        QJsonObject answer = operationAnswer();
        answer.insert(QLatin1String(entry.key), entry.value);
        const auto decoded = SharedCloudRewriteV2OperationResponse::fromJson(answer, domain);
        if (!entry.message) {
            EXPECT_TRUE(decoded.has_value())
                << entry.key << " " << entry.value.toVariant().toString().toStdString();
            continue;
        }
        ASSERT_FALSE(decoded.has_value()) << entry.key;
        EXPECT_EQ(decoded.error().message, *entry.message) << entry.key;
        EXPECT_EQ(decoded.error().kind, DecodingErrorKind::dataCorrupted);
    }
    // Both checks failing reports the route.
    QJsonObject both = operationAnswer();
    both.insert(QStringLiteral("route"), QStringLiteral("x"));
    both.insert(QStringLiteral("edgeRewriteURL"), QStringLiteral("http://evil.example"));
    EXPECT_EQ(SharedCloudRewriteV2OperationResponse::fromJson(both, domain).error().message, route);
    // Missing members other than experimentId, and a numeric request id, fail.
    for (const char *key : {"operationToken", "promptRevision", "maxOutputTokens"}) {
        QJsonObject missing = operationAnswer();
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(SharedCloudRewriteV2OperationResponse::fromJson(missing, domain).has_value()) << key;
    }
    QJsonObject numeric = operationAnswer();
    numeric.insert(QStringLiteral("rewriteRequestId"), 5);
    EXPECT_FALSE(SharedCloudRewriteV2OperationResponse::fromJson(numeric, domain).has_value());
    // Without a configured web domain no edge address is approved.
    EXPECT_EQ(
        SharedCloudRewriteV2OperationResponse::fromJson(operationAnswer(), QString()).error().message, url);
}

TEST(RewriteContracts, V1AnswersAndV2RewriteAnswer)
{
    EXPECT_FALSE(SharedCloudRewriteOperationResponse::fromJson(
        parse(R"({"rewriteReservationId":"r","rewriteRequestId":"5","rewriteOperationToken":"t"})"))
                     .has_value());
    const auto rewrite = SharedCloudRewriteResponse::fromJson(
        parse(R"({"text":"t","backendID":"cerebras","clientSessionTimings":{"cacheHit":true}})"));
    ASSERT_TRUE(rewrite.has_value());
    EXPECT_FALSE(rewrite->clientSessionTimings.has_value());

    QJsonObject answer = parse(R"({"schemaVersion":1,"operationId":"op","rewriteRequestId":"rr","text":"hi",
        "provider":"cerebras","gateway":"direct","model":"m","route":"cloudflare-direct-cerebras","promptTemplateId":"t",
        "promptVersionId":"v","promptContentHash":"c","promptBundleHash":"b"})");
    ASSERT_TRUE(SharedCloudRewriteV2Response::fromJson(answer).has_value());
    EXPECT_FALSE(SharedCloudRewriteV2Response::fromJson(answer)->timings.has_value());
    answer.insert(QStringLiteral("timings"), QJsonObject());
    EXPECT_EQ(SharedCloudRewriteV2Response::fromJson(answer)->timings, SharedCloudRouteTimings {});
    answer.insert(QStringLiteral("provider"), QStringLiteral("groq"));
    EXPECT_EQ(SharedCloudRewriteV2Response::fromJson(answer).error().message,
        QStringLiteral("Rewrite v2 response did not match the direct Cerebras route."));
}

TEST(RewriteContracts, RequestBodies)
{
    auto operation = SharedCloudRewriteV2OperationResponse::fromJson(
        operationAnswer(), QStringLiteral("murmelo.example"));
    ASSERT_TRUE(operation.has_value());
    EXPECT_EQ(compact(RewriteV2Request {*operation, QStringLiteral("text"), std::nullopt, {}}.toJson()),
        QStringLiteral(
            R"({"clientTimings":{},"operationId":"op","operationToken":"tok","promptBundleHash":"b",)"
            R"("promptContentHash":"c","promptTemplateId":"t","promptVersionId":"v","rewriteRequestId":"rr",)"
            R"("schemaVersion":1,"transcript":"text"})"));
    EXPECT_EQ(
        compact(RewriteRequest {QStringLiteral("s"), QStringLiteral("u"), SharedCloudRewriteBackend::groq,
            std::nullopt, QStringLiteral("r"), std::nullopt, bareAttribution}
                    .toJson()),
        QStringLiteral(R"({"appPlatform":"ios","backend":"groq","posthogConsentGranted":false,)"
                       R"("rewriteReservationId":"r","systemPrompt":"s","userMessage":"u"})"));
    EXPECT_EQ(compact(RewriteV2OperationRequest {
                  QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("t"), std::nullopt, std::nullopt}
                          .toJson()),
        QStringLiteral(R"({"clientSessionId":"c","deviceId":"d","promptTemplateId":"t"})"));
    EXPECT_EQ(compact(RewriteOperationRequest {QStringLiteral("d"), QStringLiteral("c"),
                  SharedCloudRewriteBackend::cerebras, fullAttribution}
                          .toJson()),
        QStringLiteral(
            R"({"appPlatform":"macos","appVersion":"1.2","buildNumber":"42","clientSessionId":"c",)"
            R"("deviceId":"d","posthogConsentGranted":true,"rewriteBackend":"cerebras"})"));
}

} // namespace
} // namespace murmelo
