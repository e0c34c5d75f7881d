#include "Cloud/MurmeloCloudClient.h"
#include "Support/Json.h"

#include <QJsonArray>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

QJsonObject parsed(const char *text)
{
    return json::parseObject(QByteArray(text)).value_or(QJsonObject());
}

// --- stream token and operation records -----------------------------------------------

TEST(MurmeloCloudStreamContractsTest, StreamTokenReadsAsAWholeOrNotAtAll)
{
    const char *complete = R"({"leaseId":"l","requestId":7,"accessToken":"a","expiresInSeconds":60,
        "websocketURL":"wss://x","model":"m","sampleRateHz":16000,"channelCount":1,"encoding":"linear16",
        "languageHint":null,"timings":{},"extra":true})";
    const auto token = MurmeloCloudStreamTokenResponse::fromJson(parsed(complete));
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->languageHint.has_value());
    ASSERT_TRUE(token->timings.has_value());
    EXPECT_EQ(*token->timings, MurmeloCloudStreamRouteTimings {});

    QJsonObject object = parsed(complete);
    object.remove(QStringLiteral("timings"));
    EXPECT_FALSE(MurmeloCloudStreamTokenResponse::fromJson(object)->timings.has_value());
    object.insert(QStringLiteral("requestId"), QStringLiteral("7"));
    EXPECT_FALSE(MurmeloCloudStreamTokenResponse::fromJson(object).has_value());
    object = parsed(complete);
    object.remove(QStringLiteral("encoding"));
    EXPECT_FALSE(MurmeloCloudStreamTokenResponse::fromJson(object).has_value());
    object = parsed(complete);
    object.insert(QStringLiteral("timings"), parsed(R"({"phases":[{"phase":"p","durationMs":null}]})"));
    EXPECT_FALSE(MurmeloCloudStreamTokenResponse::fromJson(object).has_value());
}

TEST(MurmeloCloudStreamContractsTest, RouteTimingsKeepAbsentAndEmptyListsApart)
{
    const MurmeloCloudStreamRouteTimings timings {
        std::nullopt, QList<MurmeloCloudRouteTimingPhase> {}, std::nullopt};
    const QJsonObject written = timings.toJson();
    EXPECT_EQ(written, parsed(R"({"phases":[]})"));
    EXPECT_EQ(MurmeloCloudStreamRouteTimings::fromJson(written), timings);
    EXPECT_EQ(MurmeloCloudStreamRouteTimings {}.toJson(), QJsonObject());
    const MurmeloCloudStreamRouteTimings full {5,
        QList<MurmeloCloudRouteTimingPhase> {{QStringLiteral("a"), 1}},
        QList<MurmeloCloudRouteTimingPhase> {{QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}}};
    EXPECT_EQ(MurmeloCloudStreamRouteTimings::fromJson(full.toJson()), full);
}

TEST(MurmeloCloudStreamContractsTest, RewriteReservationRecord)
{
    const auto minimal = MurmeloCloudRewriteOperationResponse::fromJson(
        parsed(R"({"rewriteReservationId":"r","rewriteRequestId":1,"rewriteOperationToken":"t"})"));
    ASSERT_TRUE(minimal.has_value());
    EXPECT_FALSE(minimal->maxTranscriptBytes.has_value());
    EXPECT_FALSE(minimal->timings.has_value());
    EXPECT_FALSE(MurmeloCloudRewriteOperationResponse::fromJson(
        parsed(R"({"rewriteReservationId":"r","rewriteRequestId":1})"))
                     .has_value());
}

TEST(MurmeloCloudStreamContractsTest, ConversionsDropTheProviderFields)
{
    SharedCloudRouteTimings shared;
    shared.providerMs = 10;
    shared.maxCompletionTokens = 20;
    shared.providerTiming = SharedCloudProviderTiming {1, 2, 3, 4};
    shared.providerPhases = QList<SharedCloudTimingPhase> {{QStringLiteral("q"), 8}};
    const auto converted = MurmeloCloudClient::makeStreamRouteTimings(shared);
    ASSERT_TRUE(converted.has_value());
    EXPECT_FALSE(converted->phases.has_value());
    EXPECT_EQ(converted->toJson(), parsed(R"({"providerPhases":[{"phase":"q","durationMs":8}]})"));
    EXPECT_FALSE(MurmeloCloudClient::makeStreamRouteTimings(std::nullopt).has_value());
    EXPECT_EQ(MurmeloCloudClient::makeStreamRouteTimings(SharedCloudRouteTimings {}),
        MurmeloCloudStreamRouteTimings {});

    SharedCloudStreamTokenResponse token;
    token.leaseId = QStringLiteral("l");
    token.requestId = 3;
    token.websocketURL = QStringLiteral("wss://x");
    token.rewriteReservationExpiresAt = QStringLiteral("2026-01-01T00:00:00Z");
    token.maxOutputTokens = 9;
    token.timings = shared;
    const auto mine = MurmeloCloudClient::makeStreamTokenResponse(token);
    EXPECT_EQ(mine.leaseId, token.leaseId);
    EXPECT_EQ(mine.websocketURL, token.websocketURL);
    EXPECT_EQ(mine.rewriteReservationExpiresAt, token.rewriteReservationExpiresAt);
    EXPECT_EQ(mine.maxOutputTokens, 9);
    EXPECT_EQ(mine.timings, converted);

    SharedCloudSessionPrewarmResult prewarm {
        {SharedCloudCapability::deepgramLive, SharedCloudCapability::rewrite},
        SharedCloudRewriteBackend::groq, false, 12, QStringLiteral("expiring"), 99};
    const auto result = MurmeloCloudClient::makeSessionPrewarmResult(prewarm);
    EXPECT_EQ(result.capability, QStringLiteral("rewrite"));
    EXPECT_FALSE(result.cacheHit);
    EXPECT_EQ(result.missReason, QStringLiteral("expiring"));
    EXPECT_EQ(result.tokenExpiresAt, 99);
}

TEST(MurmeloCloudStreamContractsTest, CloseStatusText)
{
    EXPECT_EQ(enumFromString<MurmeloCloudStreamCloseStatus>(u"cancelled"),
        MurmeloCloudStreamCloseStatus::cancelled);
    EXPECT_FALSE(enumFromString<MurmeloCloudStreamCloseStatus>(u"canceled").has_value());
    EXPECT_FALSE(enumFromString<MurmeloCloudStreamCloseStatus>(u"Completed").has_value());
    EXPECT_EQ(toJson(MurmeloCloudStreamCloseStatus::failed), QJsonValue(QStringLiteral("failed")));
    for (const auto status : enumAllValues<MurmeloCloudStreamCloseStatus>())
        EXPECT_EQ(enumToString(sharedCloseStatus(status)), enumToString(status));
}

// --- the rewrite result ----------------------------------------------------------------

TEST(MurmeloCloudRewriteResultTest, BuiltFromTheSharedAnswers)
{
    const SharedCloudRewriteResponse bare {
        QStringLiteral("t"), QStringLiteral("cerebras"), std::nullopt, std::nullopt};
    const auto result = MurmeloCloudClient::makeRewriteResult(bare);
    EXPECT_EQ(result.toJson(), parsed(R"({"text":"t","backendID":"cerebras"})"));

    SharedCloudRouteTimings timings;
    timings.providerPhases = QList<SharedCloudTimingPhase> {};
    timings.providerTiming = SharedCloudProviderTiming {std::nullopt, 2, std::nullopt, 7};
    const auto converted = MurmeloCloudClient::makeRewriteTimings(timings);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(
        converted->toJson(), parsed(R"({"providerPhases":[],"providerTiming":{"promptMs":2,"totalMs":7}})"));
    EXPECT_EQ(MurmeloCloudClient::makeRewriteTimings(SharedCloudRouteTimings {}),
        MurmeloCloudRewriteResult::Timings {});

    for (const bool hit : {true, false}) {
        const SharedCloudSessionPrewarmResult session {
            {SharedCloudCapability::rewrite}, SharedCloudRewriteBackend::cerebras, hit, 4, std::nullopt, 50};
        EXPECT_EQ(MurmeloCloudClient::makeClientSessionTimings(session).postStopSessionMintDetected, !hit);
    }

    SharedCloudRewriteV2Response v2;
    v2.text = QStringLiteral("v2");
    v2.provider = QStringLiteral("groq");
    v2.gateway = QStringLiteral("gateway");
    const auto second = MurmeloCloudClient::makeRewriteResult(v2);
    EXPECT_EQ(second.backendID, QStringLiteral("groq"));
    EXPECT_FALSE(second.clientSessionTimings.has_value());
}

TEST(MurmeloCloudRewriteResultTest, CapabilityLabels)
{
    using C = SharedCloudCapability;
    EXPECT_EQ(MurmeloCloudClient::capabilityLabel({C::rewrite}), QStringLiteral("rewrite"));
    EXPECT_EQ(MurmeloCloudClient::capabilityLabel({C::deepgramLive, C::rewrite}), QStringLiteral("rewrite"));
    EXPECT_EQ(MurmeloCloudClient::capabilityLabel({C::deepgramLive}), QStringLiteral("deepgram_live"));
    EXPECT_EQ(MurmeloCloudClient::capabilityLabel({}), QString());
}

TEST(MurmeloCloudRewriteResultTest, JsonFormReadsStrictly)
{
    MurmeloCloudRewriteResult full {QStringLiteral("t"), QStringLiteral("b"),
        MurmeloCloudRewriteResult::Timings {1, 2, 3,
            QList<MurmeloCloudRewriteResult::TimingPhase> {{QStringLiteral("p"), 4}}, std::nullopt,
            MurmeloCloudRewriteResult::ProviderTiming {5, std::nullopt, 6, std::nullopt}},
        MurmeloCloudRewriteResult::ClientSessionTimings {
            QStringLiteral("rewrite"), false, QStringLiteral("empty"), 7, 8, true}};
    EXPECT_EQ(MurmeloCloudRewriteResult::fromJson(full.toJson()), full);

    QJsonObject session = full.clientSessionTimings->toJson();
    session.remove(QStringLiteral("missReason"));
    EXPECT_TRUE(MurmeloCloudRewriteResult::ClientSessionTimings::fromJson(session).has_value());
    session.insert(QStringLiteral("postStopSessionMintDetected"), QJsonValue::Null);
    EXPECT_FALSE(MurmeloCloudRewriteResult::ClientSessionTimings::fromJson(session).has_value());
    session.remove(QStringLiteral("postStopSessionMintDetected"));
    EXPECT_FALSE(MurmeloCloudRewriteResult::ClientSessionTimings::fromJson(session).has_value());

    EXPECT_FALSE(
        MurmeloCloudRewriteResult::TimingPhase::fromJson(parsed(R"({"phase":"p","durationMs":null})")));
    EXPECT_EQ(MurmeloCloudRewriteResult::ProviderTiming::fromJson(QJsonObject()),
        MurmeloCloudRewriteResult::ProviderTiming {});
    QJsonObject nested = full.toJson();
    nested.insert(QStringLiteral("clientSessionTimings"), session);
    EXPECT_FALSE(MurmeloCloudRewriteResult::fromJson(nested).has_value());
}

// --- errors and identifiers ------------------------------------------------------------

TEST(MurmeloCloudClientErrorTest, SharedErrorsKeepTheirCaseAndOthersPassUnchanged)
{
    using S = SharedCloudClientErrorKind;
    using K = MurmeloCloudClientErrorKind;
    const QList<std::pair<S, K>> cases = {{S::forbidden, K::forbidden}, {S::badRequest, K::badRequest},
        {S::conflict, K::conflict}, {S::rateLimited, K::rateLimited}, {S::backendFailure, K::backendFailure},
        {S::unauthorized, K::unauthorized}, {S::invalidResponse, K::invalidResponse}};
    for (const auto &[shared, mine] : cases) {
        const auto mapped
            = MurmeloCloudClient::mapError(SharedCloudClientError::make(shared, QStringLiteral("m")));
        EXPECT_EQ(
            mapped, MurmeloCloudClientFailure(MurmeloCloudClientError::make(mine, QStringLiteral("m"))));
    }
    const SharedBackendError lost = UrlError {UrlErrorCode::networkConnectionLost};
    EXPECT_EQ(MurmeloCloudClient::mapError(lost), MurmeloCloudClientFailure(lost));
    EXPECT_EQ(MurmeloCloudClientError::make(K::unauthorized, QStringLiteral("ignored")).description(),
        QStringLiteral("Sign in again to use Murmelo cloud processing."));
    EXPECT_EQ(MurmeloCloudClientError::make(K::invalidResponse).description(),
        QStringLiteral("Murmelo cloud returned an invalid response."));

    EXPECT_EQ(MurmeloCloudClient::rewriteBackend(QStringLiteral("groq")), SharedCloudRewriteBackend::groq);
    EXPECT_EQ(
        MurmeloCloudClient::rewriteBackend(QStringLiteral("cerebras")), SharedCloudRewriteBackend::cerebras);
    for (const char *refused : {"Cerebras", "GROQ", "", " groq"})
        EXPECT_EQ(MurmeloCloudClient::rewriteBackend(QString::fromLatin1(refused)).error().message,
            QStringLiteral("Unsupported cloud rewrite backend."));
    EXPECT_EQ(enumFromString<AccessTokenResolutionCategory>(u"stream_token"),
        AccessTokenResolutionCategory::streamToken);
    EXPECT_FALSE(enumFromString<AccessTokenResolutionCategory>(u"streamToken").has_value());
}

} // namespace
} // namespace murmelo
