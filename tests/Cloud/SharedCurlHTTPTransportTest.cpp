#include "Cloud/SharedCurlHTTPTransport.h"

#include "Cloud/CloudTestSupport.h"
#include "Support/Async/CancellationToken.h"
#include "TestSupport/EventLoopWait.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <csignal>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::FakeHttpReply;
using testing::FakeHttpRequest;
using testing::FakeHttpsBackend;

// --- configuration text ---------------------------------------------------------------

TEST(CurlConfiguration, GoldenTextWithSortedHeadersQuotingAndBody)
{
    const QString text = SharedCurlHTTPTransport::makeConfiguration(QStringLiteral("POST"), 21,
        QStringLiteral("/w/response-headers.txt"), QUrl(QStringLiteral("https://localhost:8443/api/x?a=1")),
        {{QStringLiteral("content-type"), QStringLiteral("application/json")},
            {QStringLiteral("Authorization"), QStringLiteral("Bearer t")},
            {QStringLiteral("accept"), QStringLiteral("a\"b\\c")},
            {QStringLiteral("X-Evil"), QStringLiteral("\"\r\nurl = \"https://evil")}},
        QStringLiteral("/w/request-body.bin"));
    EXPECT_EQ(text,
        QStringLiteral("silent\n"
                       "show-error\n"
                       "http2\n"
                       "request = \"POST\"\n"
                       "connect-timeout = \"10\"\n"
                       "max-time = \"21\"\n"
                       "dump-header = \"/w/response-headers.txt\"\n"
                       "output = \"-\"\n"
                       "url = \"https://localhost:8443/api/x?a=1\"\n"
                       "header = \"accept: a\\\"b\\\\c\"\n"
                       "header = \"Authorization: Bearer t\"\n"
                       "header = \"content-type: application/json\"\n"
                       "header = \"X-Evil: \\\"url = \\\"https://evil\"\n"
                       "data-binary = \"@/w/request-body.bin\"\n"));
}

TEST(CurlConfiguration, NoBodyFileMeansNoDataLine)
{
    const QString text = SharedCurlHTTPTransport::makeConfiguration(QStringLiteral("GET"), 1,
        QStringLiteral("/h"), QUrl(QStringLiteral("https://localhost/api")), {}, std::nullopt);
    EXPECT_FALSE(text.contains(QStringLiteral("data-binary")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("url = \"https://localhost/api\"\n")));
}

TEST(CurlConfiguration, TimeOutBecomesWholeSeconds)
{
    const struct {
        double timeout;
        qint64 seconds;
    } cases[] = {{0.2, 1}, {20.0, 20}, {20.1, 21}, {0.0, 20}, {-3.0, 20}, {std::nan(""), 20}, {1.0, 1}};
    for (const auto &entry : cases)
        EXPECT_EQ(SharedCurlHTTPTransport::wholeSeconds(entry.timeout), entry.seconds) << entry.timeout;
}

// --- header dump and exit statuses ----------------------------------------------------

TEST(CurlHeaderDump, ParsesTheFinalBlock)
{
    const QUrl url(QStringLiteral("https://localhost/api"));
    const struct {
        const char *dump;
        int status;
        QMap<QString, QString> headers;
    } cases[] = {
        {"HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 201 Created\r\nX-Late: 2\r\n\r\n", 201,
            {{QStringLiteral("X-Late"), QStringLiteral("2")}}},
        {"HTTP/2 204\r\n\r\n", 204, {}},
        {"HTTP/1.1 200 OK\r\nA: a\r\nA: b\r\na: c\r\nno colon here\r\nT: 1:2:3\r\n\r\n", 200,
            {{QStringLiteral("A"), QStringLiteral("a, b")}, {QStringLiteral("a"), QStringLiteral("c")},
                {QStringLiteral("T"), QStringLiteral("1:2:3")}}},
        {"HTTP/1.1 200 OK\r\nE:\r\nE: later\r\n\r\n", 200, {{QStringLiteral("E"), QStringLiteral("later")}}},
        {"HTTP/1.1 +500 Oops\n\n", 500, {}},
    };
    for (const auto &entry : cases) {
        const auto response
            = SharedCurlHTTPTransport::parseResponseHeaders(QString::fromUtf8(entry.dump), url);
        ASSERT_TRUE(response.has_value()) << entry.dump;
        EXPECT_EQ(response->statusCode, entry.status) << entry.dump;
        EXPECT_EQ(response->headerFields, entry.headers) << entry.dump;
        EXPECT_EQ(response->url, url);
    }
}

TEST(CurlHeaderDump, RefusesMissingOrBadStatus)
{
    const struct {
        const char *dump;
        const char *message;
    } cases[] = {
        {"", "Murmelo got an empty backend response."},
        {"\r\n\r\n  \r\n", "Murmelo got an empty backend response."},
        {"HTTP/1.1\r\n\r\n", "Murmelo got an invalid backend status."},
        {"HTTP/1.1 OK\r\n\r\n", "Murmelo got an invalid backend status."},
        {"HTTP/1.1 2x0 OK\r\n\r\n", "Murmelo got an invalid backend status."},
        {"HTTP/1.1 99999999999999999999 OK\r\n\r\n", "Murmelo got an invalid backend status."},
    };
    for (const auto &entry : cases) {
        const auto response
            = SharedCurlHTTPTransport::parseResponseHeaders(QString::fromUtf8(entry.dump), QUrl());
        ASSERT_FALSE(response.has_value()) << entry.dump;
        EXPECT_EQ(describe(response.error()), QString::fromUtf8(entry.message)) << entry.dump;
    }
}

TEST(CurlExitStatus, MapsToUrlErrorsOrTheErrorText)
{
    const struct {
        int status;
        UrlErrorCode code;
    } urlCases[] = {{28, UrlErrorCode::timedOut}, {35, UrlErrorCode::secureConnectionFailed},
        {51, UrlErrorCode::secureConnectionFailed}, {58, UrlErrorCode::secureConnectionFailed},
        {60, UrlErrorCode::secureConnectionFailed}, {64, UrlErrorCode::secureConnectionFailed},
        {77, UrlErrorCode::secureConnectionFailed}, {83, UrlErrorCode::secureConnectionFailed},
        {90, UrlErrorCode::secureConnectionFailed}, {91, UrlErrorCode::secureConnectionFailed},
        {52, UrlErrorCode::networkConnectionLost}, {55, UrlErrorCode::networkConnectionLost},
        {56, UrlErrorCode::networkConnectionLost}};
    for (const auto &entry : urlCases)
        EXPECT_EQ(SharedCurlHTTPTransport::exitError(entry.status, QStringLiteral("ignored")),
            SharedBackendError(UrlError {entry.code}))
            << entry.status;
    EXPECT_EQ(SharedCurlHTTPTransport::exitError(7, QString()),
        SharedBackendError(SharedCurlHTTPTransportError {QStringLiteral("Murmelo network request failed.")}));
    EXPECT_EQ(SharedCurlHTTPTransport::exitError(7, QStringLiteral("  curl: (7) Failed to connect\n")),
        SharedBackendError(SharedCurlHTTPTransportError {QStringLiteral("curl: (7) Failed to connect")}));
}

// --- against the local server -----------------------------------------------------------

class CurlTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "openssl could not make the test certificates";
        testing::useLoopbackHosts(server.host());
    }

    BackendHttpOutcome load(BackendHttpRequest request, CancellationToken token = CancellationToken::none())
    {
        return QCoro::waitFor(SharedCurlHTTPTransport::load(std::move(request), token));
    }

    BackendHttpRequest request(const QString &path, const QString &method = QStringLiteral("GET"))
    {
        BackendHttpRequest result;
        result.url = server.url(path);
        result.method = method;
        result.timeoutInterval = 10;
        return result;
    }

    static QStringList leftoverWorkDirectories()
    {
        const auto root = SharedCurlHTTPTransport::workRoot();
        return root
            ? QDir(*root).entryList({QStringLiteral("murmelo-shared-curl-*")}, QDir::Dirs | QDir::Hidden)
            : QStringList();
    }

    void expectNothingLeft()
    {
        EXPECT_EQ(testing::runningCurlChildren(), 0);
        EXPECT_TRUE(leftoverWorkDirectories().isEmpty())
            << leftoverWorkDirectories().join(u',').toStdString();
    }

    FakeHttpsBackend server;
};

TEST_F(CurlTransportTest, SendsMethodHeadersAndBodyAndReturnsAnErrorStatusWithItsBody)
{
    FakeHttpReply reply = FakeHttpReply::json(500, R"({"message":"down"})");
    reply.headers.append(qMakePair(QByteArray("X-Twice"), QByteArray("a")));
    reply.headers.append(qMakePair(QByteArray("X-Twice"), QByteArray("b")));
    server.setReply(reply);
    BackendHttpRequest sent = request(QStringLiteral("/api/echo?q=1"), QStringLiteral("PATCH"));
    sent.setHeader(QStringLiteral("X-Murmelo-Cloud-Session"), QStringLiteral("session-1"));
    sent.body = QByteArray("{\"a\":1}");

    const auto outcome = load(sent);
    ASSERT_TRUE(outcome.has_value()) << describe(outcome.error()).toStdString();
    EXPECT_EQ(outcome->response.statusCode, 500);
    EXPECT_EQ(outcome->body, QByteArray(R"({"message":"down"})"));
    EXPECT_EQ(outcome->response.headerFields.value(QStringLiteral("X-Twice")), QStringLiteral("a, b"));
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpRequest &received = server.requests().first();
    EXPECT_EQ(received.method, QStringLiteral("PATCH"));
    EXPECT_EQ(received.path, QStringLiteral("/api/echo"));
    EXPECT_EQ(received.query, QStringLiteral("q=1"));
    EXPECT_EQ(received.header(QStringLiteral("x-murmelo-cloud-session")), QStringLiteral("session-1"));
    EXPECT_EQ(received.body, QByteArray("{\"a\":1}"));
    expectNothingLeft();
}

TEST_F(CurlTransportTest, WorkFilesAreOwnerOnlyInTheRuntimeFolder)
{
    QStringList seen;
    server.setHandler([&seen](const FakeHttpRequest &) {
        const auto root = SharedCurlHTTPTransport::workRoot();
        for (const QString &name :
            QDir(*root).entryList({QStringLiteral("murmelo-shared-curl-*")}, QDir::Dirs)) {
            const QString folder = *root + QLatin1Char('/') + name;
            seen.append(QStringLiteral("dir %1").arg(int(QFileInfo(folder).permissions()), 0, 16));
            for (const QString &file : {QStringLiteral("curl-config.txt"), QStringLiteral("request-body.bin"),
                     QStringLiteral("stderr.txt")})
                seen.append(QStringLiteral("%1 %2").arg(file).arg(
                    int(QFileInfo(folder + QLatin1Char('/') + file).permissions()), 0, 16));
        }
        return FakeHttpReply::json(200, "{}");
    });
    BackendHttpRequest sent = request(QStringLiteral("/api/x"), QStringLiteral("POST"));
    sent.body = QByteArray();
    ASSERT_TRUE(load(sent).has_value());
    EXPECT_TRUE(SharedCurlHTTPTransport::workRoot()->startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    const QString ownerOnlyDir
        = QString::number(int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
            16);
    const QString ownerOnlyFile = QString::number(int(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadUser | QFileDevice::WriteUser),
        16);
    EXPECT_EQ(seen,
        (QStringList {QStringLiteral("dir ") + ownerOnlyDir,
            QStringLiteral("curl-config.txt ") + ownerOnlyFile,
            QStringLiteral("request-body.bin ") + ownerOnlyFile,
            QStringLiteral("stderr.txt ") + ownerOnlyFile}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().body.isEmpty());
    EXPECT_EQ(server.requests().first().header(QStringLiteral("content-length")), QStringLiteral("0"));
}

TEST_F(CurlTransportTest, InterimContinueBlockIsSkipped)
{
    FakeHttpReply reply = FakeHttpReply::json(201, R"({"ok":true})");
    reply.sendContinue = true;
    server.setReply(reply);
    const auto outcome = load(request(QStringLiteral("/api/x"), QStringLiteral("POST")));
    ASSERT_TRUE(outcome.has_value()) << describe(outcome.error()).toStdString();
    EXPECT_EQ(outcome->response.statusCode, 201);
    EXPECT_EQ(outcome->body, QByteArray(R"({"ok":true})"));
}

TEST_F(CurlTransportTest, ResetMidBodyIsALostConnection)
{
    FakeHttpReply reply = FakeHttpReply::json(200, QByteArray(4000, 'x'));
    reply.resetAfterBodyBytes = 100;
    server.setReply(reply);
    const auto outcome = load(request(QStringLiteral("/api/x")));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), SharedBackendError(UrlError {UrlErrorCode::networkConnectionLost}))
        << describe(outcome.error()).toStdString();
    expectNothingLeft();
}

TEST_F(CurlTransportTest, UntrustedCertificateIsASecureConnectionFailure)
{
    FakeHttpsBackend untrusted(FakeHttpsBackend::Certificate::untrusted);
    ASSERT_TRUE(untrusted.start());
    BackendHttpRequest sent;
    sent.url = untrusted.url(QStringLiteral("/api/x"));
    const auto outcome = load(sent);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), SharedBackendError(UrlError {UrlErrorCode::secureConnectionFailed}))
        << describe(outcome.error()).toStdString();
    EXPECT_TRUE(untrusted.requests().isEmpty());
    expectNothingLeft();
}

TEST_F(CurlTransportTest, TimeOutKillsTheChildAndRemovesTheWorkFolder)
{
    FakeHttpReply reply = FakeHttpReply::json(200, "{}");
    reply.delayMs = 5000;
    server.setReply(reply);
    BackendHttpRequest sent = request(QStringLiteral("/api/slow"));
    sent.timeoutInterval = 0.2;
    const auto outcome = load(sent);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), SharedBackendError(UrlError {UrlErrorCode::timedOut}));
    expectNothingLeft();
}

TEST_F(CurlTransportTest, CancelWhileRunningEndsTheChildWithACancellation)
{
    FakeHttpReply reply = FakeHttpReply::json(200, "{}");
    reply.delayMs = 5000;
    server.setReply(reply);
    CancellationSource source;
    QTimer::singleShot(0, [this, &source] {
        testing::processEventsUntil([this] { return !server.requests().isEmpty(); });
        source.cancel();
    });
    const auto outcome = load(request(QStringLiteral("/api/slow")), source.token());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(isCancellation(outcome.error())) << describe(outcome.error()).toStdString();
    EXPECT_EQ(server.requests().size(), 1);
    expectNothingLeft();
}

TEST_F(CurlTransportTest, ChildEndedBySomeoneElsesSignalIsAFailure)
{
    server.setHandler([](const FakeHttpRequest &) {
        for (const int pid : testing::curlChildren())
            ::kill(pid, SIGKILL);
        FakeHttpReply reply = FakeHttpReply::json(200, "{}");
        reply.delayMs = 2000;
        return reply;
    });
    const auto outcome = load(request(QStringLiteral("/api/x")));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(),
        SharedBackendError(SharedCurlHTTPTransportError {QStringLiteral("Murmelo network request failed.")}));
    expectNothingLeft();
}

TEST_F(CurlTransportTest, CancelledBeforeTheStartRunsNothing)
{
    CancellationSource source;
    source.cancel();
    BackendHttpRequest sent = request(QStringLiteral("/api/x"), QStringLiteral("POST"));
    sent.body = QByteArray("secret text");
    const auto outcome = load(sent, source.token());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(isCancellation(outcome.error()));
    EXPECT_TRUE(server.requests().isEmpty());
    expectNothingLeft();
}

TEST_F(CurlTransportTest, BodyStreamIsSentOrRefusedWhenExhausted)
{
    server.setReply(FakeHttpReply::json(200, "{}"));
    QBuffer stream;
    stream.setData(QByteArray(40000, 'z'));
    BackendHttpRequest sent = request(QStringLiteral("/api/x"), QStringLiteral("POST"));
    sent.bodyStream = &stream;
    ASSERT_TRUE(load(sent).has_value());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body, QByteArray(40000, 'z'));

    // The same stream again is at its end: nothing is started.
    const auto again = load(sent);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), SharedBackendError(UrlError {UrlErrorCode::requestBodyStreamExhausted}));
    EXPECT_EQ(server.requests().size(), 1);
    expectNothingLeft();
}

TEST_F(CurlTransportTest, RequestWithoutUrlCreatesNothing)
{
    const auto outcome = load(BackendHttpRequest {});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(),
        SharedBackendError(
            SharedCurlHTTPTransportError {QStringLiteral("Murmelo could not create the request URL.")}));
}

TEST_F(CurlTransportTest, StaleWorkFoldersAreSwept)
{
    const auto root = SharedCurlHTTPTransport::workRoot();
    ASSERT_TRUE(root.has_value());
    const QString stale = *root + QStringLiteral("/murmelo-shared-curl-00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(QDir().mkpath(stale));
    QFile config(stale + QStringLiteral("/curl-config.txt"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.close();
    const QString unrelated = *root + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(unrelated));
    SharedCurlHTTPTransport::sweepStaleWorkDirectories();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(unrelated));
}

} // namespace
} // namespace murmelo
