#include "Cloud/ServiceEndpoints.h"

#include "Cloud/CloudTestSupport.h"
#include "Cloud/CustomerAccountTransport.h"

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::FakeHttpReply;
using testing::FakeHttpsBackend;

TEST(ApplicationServiceEndpointsTest, CustomerAccountURLs)
{
    testing::useLoopbackHosts(QStringLiteral("127.0.0.1:9443"));
    const QUrl base = ServiceEndpoints::customerAccountBaseURL();
    EXPECT_EQ(base.toString(), QStringLiteral("https://localhost/api"));
    const QList<std::pair<QString, QString>> cases = {
        {QString(), QStringLiteral("https://localhost/api")},
        {QStringLiteral("/"), QStringLiteral("https://localhost/api")},
        {QStringLiteral("//"), QStringLiteral("https://localhost/api")},
        {QStringLiteral("api"), QStringLiteral("https://localhost/api")},
        {QStringLiteral("/api/"), QStringLiteral("https://localhost/api")},
        {QStringLiteral("apiary"), QStringLiteral("https://localhost/api/apiary")},
        {QStringLiteral("API/x"), QStringLiteral("https://localhost/api/API/x")},
        {QStringLiteral("api/account/analytics/events"),
            QStringLiteral("https://localhost/api/account/analytics/events")},
        {QStringLiteral("/account/analytics/events/"),
            QStringLiteral("https://localhost/api/account/analytics/events")},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(ServiceEndpoints::customerAccountURL(path).toString(), expected) << path.toStdString();

    EXPECT_EQ(ServiceEndpoints::runtimeConfigURL().toString(),
        QStringLiteral("https://127.0.0.1:9443/runtime-config/v1"));
    EXPECT_EQ(ServiceEndpoints::metricsBaseURL().toString(), QStringLiteral("https://127.0.0.1:9443"));
    EXPECT_EQ(ServiceEndpoints::acquisitionBindURL().path(), QStringLiteral("/api/acquisition/bind"));
    // The analytics host is a build setting, empty by default.
    EXPECT_TRUE(ServiceEndpoints::analyticsHost().isEmpty()
        || ServiceEndpoints::analyticsHost().startsWith(QStringLiteral("https://")));

    qputenv("MURMELO_TEST_WEBSITE_HOST", "");
    ServiceHosts::resetForTesting();
    EXPECT_TRUE(ServiceEndpoints::customerAccountURL(QStringLiteral("api/account/activity")).isEmpty());
}

TEST(ApplicationServiceEndpointsTest, TheCurlRule)
{
    const QString site = QStringLiteral("murmelo.example");
    QProcessEnvironment plain;
    QProcessEnvironment underTestRunner;
    underTestRunner.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("/x"));
    struct Case {
        const char *url;
        bool curl;
    };
    const QList<Case> cases = {
        {"https://murmelo.example/api/acquisition/bind", true},
        {"https://www.murmelo.example/api/account/activity", true},
        {"HTTPS://MURMELO.EXAMPLE/api/acquisition/bind", true},
        // No share-link exception in this rule.
        {"https://murmelo.example/api/share-links/ios", true},
        {"https://murmelo.example/api", false},
        {"https://murmelo.example/API/acquisition/bind", false},
        {"http://murmelo.example/api/acquisition/bind", false},
        {"https://api.murmelo.example/api/x", false},
        {"https://other.example/api/x", false},
        {"/api/x", false},
    };
    for (const auto &c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(CustomerAccountTransport::shouldUseCurlTransport(url, site, plain), c.curl) << c.url;
        EXPECT_FALSE(CustomerAccountTransport::shouldUseCurlTransport(url, site, underTestRunner)) << c.url;
        EXPECT_FALSE(CustomerAccountTransport::shouldUseCurlTransport(url, QString(), plain)) << c.url;
    }
}

TEST(ApplicationServiceEndpointsTest, CustomerAccountTransportSends)
{
    FakeHttpsBackend server;
    ASSERT_TRUE(server.start()) << "openssl could not make the test certificates";
    testing::useLoopbackHosts(server.host());
    server.setReply(FakeHttpReply::json(418, R"({"message":"teapot"})"));

    BackendHttpRequest missing;
    const auto refused = QCoro::waitFor(CustomerAccountTransport::send(nullptr, missing));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(describe(refused.error()), QStringLiteral("Murmelo could not create the request URL."));
    EXPECT_TRUE(server.requests().isEmpty());

    // Through curl (the site host's "/api/" path) and through the network manager
    // (the bare "/api"): the status comes back in the response, not as a failure.
    QNetworkAccessManager session;
    for (const char *path : {"/api/acquisition/bind", "/api"}) {
        BackendHttpRequest request;
        request.url = server.url(QString::fromLatin1(path));
        request.method = QStringLiteral("POST");
        request.body = QByteArray(R"({"a":1})");
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const auto outcome = QCoro::waitFor(CustomerAccountTransport::send(&session, request));
        ASSERT_TRUE(outcome.has_value()) << describe(outcome.error()).toStdString();
        EXPECT_EQ(outcome->response.statusCode, 418);
        EXPECT_EQ(outcome->body, QByteArray(R"({"message":"teapot"})"));
    }
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto &request : server.requests())
        EXPECT_EQ(request.body, QByteArray(R"({"a":1})"));
}

} // namespace
} // namespace murmelo
