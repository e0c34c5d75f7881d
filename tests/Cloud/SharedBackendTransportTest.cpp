#include "Cloud/SharedBackendTransport.h"

#include "Cloud/CloudTestSupport.h"
#include "Support/Json.h"

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::FakeHttpReply;
using testing::FakeHttpsBackend;
using Policy = SharedBackendTransport::TransportPolicy;

struct Answer {
    qint64 value = 0;
    static tl::expected<Answer, DecodingError> fromJson(const QJsonObject &object)
    {
        const auto value = json::integer(object, QStringLiteral("value"));
        if (!value)
            return tl::unexpected(
                DecodingError {DecodingErrorKind::typeMismatch, QStringLiteral("value"), {}});
        return Answer {*value};
    }
};

struct Question {
    QString text;
    QJsonObject toJson() const { return {{QStringLiteral("text"), text}}; }
};

TEST(BackendCurlRule, PicksCurlOnlyForTheWebsiteApiRoutes)
{
    testing::useLoopbackHosts(QStringLiteral("localhost:1"));
    const struct {
        const char *url;
        Policy policy;
        bool curl;
    } cases[] = {
        {"https://localhost/api/cloud/session", Policy::curlEligibleDefaultSession, true},
        {"https://LOCALHOST:8443/api/x", Policy::curlEligibleDefaultSession, true},
        {"https://www.localhost/api/x", Policy::curlEligibleDefaultSession, true},
        {"https://localhost/api/x", Policy::urlSessionAuthoritative, false},
        {"https://localhost/api/share-links/ios", Policy::curlEligibleDefaultSession, false},
        {"https://localhost/api/share-links/ios/x", Policy::curlEligibleDefaultSession, true},
        {"https://localhost/apix", Policy::curlEligibleDefaultSession, false},
        {"https://localhost/v1/api/x", Policy::curlEligibleDefaultSession, false},
        {"http://localhost/api/x", Policy::curlEligibleDefaultSession, false},
        {"https://other.localhost/api/x", Policy::curlEligibleDefaultSession, false},
        {"https://127.0.0.1/api/x", Policy::curlEligibleDefaultSession, false},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(
            SharedBackendTransport::shouldUseCurlTransport(QUrl(QLatin1String(entry.url)), entry.policy),
            entry.curl)
            << entry.url;

    qputenv("XCTestConfigurationFilePath", "/x");
    EXPECT_FALSE(SharedBackendTransport::shouldUseCurlTransport(
        QUrl(QStringLiteral("https://localhost/api/x")), Policy::curlEligibleDefaultSession));
    qunsetenv("XCTestConfigurationFilePath");
}

TEST(BackendTiming, RoundsHalfAwayFromZero)
{
    EXPECT_EQ(SharedBackendTransport::elapsedMilliseconds(0, 1'499'900), 1);
    EXPECT_EQ(SharedBackendTransport::elapsedMilliseconds(0, 1'500'000), 2);
    EXPECT_EQ(SharedBackendTransport::elapsedMilliseconds(10, 10), 0);
    EXPECT_EQ(SharedBackendTransport::elapsedMilliseconds(500'000, 1'000'000), 1);
}

TEST(BackendRequest, HeadersFollowTheReservedAndReplacementRules)
{
    SharedBackendTransport::Call call;
    call.url = QUrl(QStringLiteral("https://localhost/api/x"));
    call.headers = {{QStringLiteral("AUTHORIZATION"), QStringLiteral("Bearer stolen")},
        {QStringLiteral("accept"), QStringLiteral("text/plain")},
        {QStringLiteral("content-type"), QStringLiteral("text/plain")}};
    const BackendHttpRequest withoutBody = SharedBackendTransport::buildRequest(call, std::nullopt);
    EXPECT_FALSE(withoutBody.header(QStringLiteral("authorization")).has_value());
    EXPECT_EQ(withoutBody.header(QStringLiteral("Accept")), QStringLiteral("text/plain"));
    EXPECT_EQ(withoutBody.header(QStringLiteral("Content-Type")), QStringLiteral("text/plain"));
    EXPECT_EQ(withoutBody.timeoutInterval, 60.0);
    EXPECT_FALSE(withoutBody.body.has_value());

    call.accessToken = QString();
    call.requestTimeoutInterval = 5;
    const BackendHttpRequest withBody = SharedBackendTransport::buildRequest(call, QByteArray("{}"));
    EXPECT_EQ(withBody.header(QStringLiteral("Authorization")), QStringLiteral("Bearer "));
    EXPECT_EQ(withBody.header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(withBody.timeoutInterval, 5.0);
    EXPECT_EQ(withBody.headers.size(), 3);
}

TEST(BackendFailurePayload, DecodesOnlyObjectsWithAMessage)
{
    using P = SharedBackendFailurePayload;
    const struct {
        const char *body;
        std::optional<P> payload;
    } cases[] = {
        {"", std::nullopt},
        {"<html>oops</html>", std::nullopt},
        {R"({"error":"x"})", std::nullopt},
        {R"({"message":7})", std::nullopt},
        {R"({"message":"m"})", P {std::nullopt, QStringLiteral("m"), std::nullopt}},
        {R"({"message":"m","error":null,"retry_after_seconds":null,"other":1})",
            P {std::nullopt, QStringLiteral("m"), std::nullopt}},
        {R"({"error":"rate","message":"m","retry_after_seconds":30})",
            P {QStringLiteral("rate"), QStringLiteral("m"), 30}},
        {R"({"message":"m","retryAfterSeconds":30})", P {std::nullopt, QStringLiteral("m"), std::nullopt}},
        {R"({"message":"m","retry_after_seconds":1.5})", std::nullopt},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(P::decode(entry.body), entry.payload) << entry.body;
}

// Both transports against the same server: curl for "/api/" on the website host,
// the network manager when the caller's session is authoritative.
enum class Route { curl, networkManager };

class BackendTransportTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "openssl could not make the test certificates";
        testing::useLoopbackHosts(server.host());
    }

    SharedBackendTransport::Call call(const QString &method = QStringLiteral("GET"))
    {
        SharedBackendTransport::Call result;
        result.url = server.url(QStringLiteral("/api/test"));
        result.method = method;
        result.policy = GetParam() == Route::curl ? Policy::curlEligibleDefaultSession
                                                  : Policy::urlSessionAuthoritative;
        result.session = GetParam() == Route::curl ? nullptr : &session;
        return result;
    }

    SharedBackendTransport::Outcome<SharedBackendTransport::Timed<Answer>> send(
        SharedBackendTransport::Call call, std::optional<Question> body = std::nullopt)
    {
        return QCoro::waitFor(
            SharedBackendTransport::sendWithTiming<Answer, Question>(std::move(call), body));
    }

    FakeHttpsBackend server;
    QNetworkAccessManager session;
};

TEST_P(BackendTransportTest, StatusesOutside2xxAreHttpErrorsWithTheirPayload)
{
    const struct {
        int status;
        const char *body;
        bool success;
        std::optional<SharedBackendFailurePayload> payload;
    } cases[] = {
        {200, R"({"value":1})", true, std::nullopt},
        {299, R"({"value":1})", true, std::nullopt},
        {300, R"({"message":"moved"})", false,
            SharedBackendFailurePayload {std::nullopt, QStringLiteral("moved"), std::nullopt}},
        {404, "", false, std::nullopt},
        {429, R"({"error":"rate_limited","message":"slow","retry_after_seconds":3})", false,
            SharedBackendFailurePayload {QStringLiteral("rate_limited"), QStringLiteral("slow"), 3}},
        {500, "<html>down</html>", false, std::nullopt},
    };
    for (const auto &entry : cases) {
        server.setReply(FakeHttpReply::json(entry.status, entry.body));
        const auto outcome = send(call());
        if (entry.success) {
            ASSERT_TRUE(outcome.has_value()) << entry.status << describe(outcome.error()).toStdString();
            EXPECT_EQ(outcome->response.value, 1);
            EXPECT_EQ(outcome->timing.responseBytes, qint64(qstrlen(entry.body)));
            EXPECT_EQ(outcome->timing.requestBytes, 0);
        } else {
            ASSERT_FALSE(outcome.has_value()) << entry.status;
            EXPECT_EQ(
                outcome.error(), SharedBackendError(SharedBackendHTTPError {entry.status, entry.payload}))
                << entry.status << describe(outcome.error()).toStdString();
        }
    }
}

TEST_P(BackendTransportTest, InterimContinueBlockIsSkipped)
{
    FakeHttpReply reply = FakeHttpReply::json(201, R"({"value":5})");
    reply.sendContinue = true;
    server.setReply(reply);
    const auto outcome = send(call(QStringLiteral("POST")), Question {QStringLiteral("x")});
    ASSERT_TRUE(outcome.has_value()) << describe(outcome.error()).toStdString();
    EXPECT_EQ(outcome->response.value, 5);
}

TEST_P(BackendTransportTest, SuccessWithAnUndecodableBodyIsADecodingError)
{
    for (const char *body : {"not json", R"({"value":"one"})", "[1]", ""}) {
        server.setReply(FakeHttpReply::json(200, body));
        const auto outcome = send(call());
        ASSERT_FALSE(outcome.has_value()) << body;
        EXPECT_TRUE(std::holds_alternative<DecodingError>(outcome.error())) << body;
    }
}

TEST_P(BackendTransportTest, CredentialsHeadersAndBodyReachTheServer)
{
    server.setReply(FakeHttpReply::json(200, R"({"value":2})"));
    auto withToken = call(QStringLiteral("POST"));
    withToken.accessToken = QString();
    withToken.headers = {{QStringLiteral("authorization"), QStringLiteral("Bearer caller")},
        {QStringLiteral("X-Extra"), QStringLiteral("yes")},
        {QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
    const auto outcome = send(withToken, Question {QStringLiteral("hello")});
    ASSERT_TRUE(outcome.has_value()) << describe(outcome.error()).toStdString();
    EXPECT_EQ(outcome->timing.requestBytes, qint64(QByteArray(R"({"text":"hello"})").size()));
    ASSERT_EQ(server.requests().size(), 1);
    const auto &received = server.requests().first();
    EXPECT_EQ(received.method, QStringLiteral("POST"));
    EXPECT_EQ(received.headerCount(QStringLiteral("authorization")), 1);
    EXPECT_EQ(received.header(QStringLiteral("authorization")), QStringLiteral("Bearer"));
    EXPECT_EQ(received.header(QStringLiteral("accept")), QStringLiteral("application/json"));
    EXPECT_EQ(received.header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(received.header(QStringLiteral("x-extra")), QStringLiteral("yes"));
    EXPECT_EQ(received.body, QByteArray(R"({"text":"hello"})"));
    EXPECT_EQ(
        received.header(QStringLiteral("user-agent")).value_or(QString()).startsWith(QStringLiteral("curl/")),
        GetParam() == Route::curl);

    server.clearRequests();
    auto callerOnly = call();
    callerOnly.headers = {{QStringLiteral("AuThOrIzAtIoN"), QStringLiteral("Bearer caller")}};
    ASSERT_TRUE(send(callerOnly).has_value());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().first().header(QStringLiteral("authorization")).has_value());
    EXPECT_FALSE(server.requests().first().header(QStringLiteral("content-type")).has_value());
}

TEST_P(BackendTransportTest, DeleteCarriesItsBody)
{
    server.setReply(FakeHttpReply::json(200, R"({"value":3})"));
    ASSERT_TRUE(send(call(QStringLiteral("DELETE")), Question {QStringLiteral("bye")}).has_value());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QStringLiteral("DELETE"));
    EXPECT_EQ(server.requests().first().body, QByteArray(R"({"text":"bye"})"));
}

TEST_P(BackendTransportTest, TransportFailuresArriveAsUrlErrors)
{
    FakeHttpReply slow = FakeHttpReply::json(200, R"({"value":1})");
    slow.delayMs = 4000;
    server.setReply(slow);
    auto timed = call();
    timed.requestTimeoutInterval = 0.3;
    auto outcome = send(timed);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), SharedBackendError(UrlError {UrlErrorCode::timedOut}))
        << describe(outcome.error()).toStdString();

    FakeHttpReply reset = FakeHttpReply::json(200, QByteArray(5000, ' '));
    reset.resetAfterBodyBytes = 10;
    server.setReply(reset);
    outcome = send(call());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), SharedBackendError(UrlError {UrlErrorCode::networkConnectionLost}))
        << describe(outcome.error()).toStdString();

    FakeHttpsBackend untrusted(FakeHttpsBackend::Certificate::untrusted);
    ASSERT_TRUE(untrusted.start());
    auto foreign = call();
    foreign.url = untrusted.url(QStringLiteral("/api/test"));
    outcome = send(foreign);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), SharedBackendError(UrlError {UrlErrorCode::secureConnectionFailed}))
        << describe(outcome.error()).toStdString();
    EXPECT_EQ(testing::runningCurlChildren(), 0);
}

TEST_P(BackendTransportTest, MissingUrlFailsBeforeAnyConnection)
{
    auto empty = call();
    empty.url = QUrl();
    const auto outcome = send(empty);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(),
        SharedBackendError(SharedBackendInvalidResponseError {
            QStringLiteral("Murmelo could not create the backend request URL.")}));
    EXPECT_TRUE(server.requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, BackendTransportTest,
    ::testing::Values(Route::curl, Route::networkManager), [](const ::testing::TestParamInfo<Route> &info) {
        return info.param == Route::curl ? std::string("Curl") : std::string("NetworkManager");
    });

} // namespace
} // namespace murmelo
