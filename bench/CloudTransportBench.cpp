#include "Cloud/SharedBackendTransport.h"
#include "Cloud/SharedCloudClient.h"
#include "Cloud/SharedCloudSessionCache.h"
#include "Cloud/SharedCurlHTTPTransport.h"
#include "CloudBenchSupport.h"
#include "TestSupport/FakeHttpsBackend.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace murmelo;
using testing::FakeHttpReply;
using testing::FakeHttpsBackend;

using bench::reportPercentiles;
using bench::useLoopback;

void runRequests(benchmark::State &state, SharedBackendTransport::TransportPolicy policy)
{
    FakeHttpsBackend server;
    if (!server.start() || !useLoopback(server.host())) {
        state.SkipWithError("no loopback HTTPS server (openssl missing?)");
        return;
    }
    server.setReply(FakeHttpReply::json(200, R"({"transcription":{},"rewrites":{}})"));
    QNetworkAccessManager session;
    BackendHttpRequest request;
    request.url = server.url(QStringLiteral("/api/cloud/models"));
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer token"));
    // The first request opens the connection (and the TLS session) for the warm ones.
    if (!QCoro::waitFor(SharedBackendTransport::sendRaw(request, policy, &session)).has_value()) {
        state.SkipWithError("the warm-up request failed");
        return;
    }
    std::vector<double> milliseconds;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto outcome = QCoro::waitFor(SharedBackendTransport::sendRaw(request, policy, &session));
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!outcome) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    reportPercentiles(state, milliseconds);
}

// One warm request through the network manager on loopback TLS.
void BM_BackendWarmNetworkManagerRequest(benchmark::State &state)
{
    runRequests(state, SharedBackendTransport::TransportPolicy::urlSessionAuthoritative);
}
BENCHMARK(BM_BackendWarmNetworkManagerRequest)->Unit(benchmark::kMillisecond)->Iterations(200);

// One request through a curl child on loopback TLS: spawn, handshake, parse, clean-up.
void BM_BackendCurlRequest(benchmark::State &state)
{
    runRequests(state, SharedBackendTransport::TransportPolicy::curlEligibleDefaultSession);
}
BENCHMARK(BM_BackendCurlRequest)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CurlHeaderDumpParse64(benchmark::State &state)
{
    QString dump = QStringLiteral("HTTP/1.1 100 Continue\r\n\r\nHTTP/2 200\r\n");
    for (int i = 0; i < 64; ++i)
        dump += QStringLiteral("x-header-%1: value number %1; with=parameters\r\n").arg(i % 48);
    dump += QStringLiteral("\r\n");
    const QUrl url(QStringLiteral("https://localhost/api/cloud/models"));
    for (auto _ : state)
        benchmark::DoNotOptimize(SharedCurlHTTPTransport::parseResponseHeaders(dump, url));
}
BENCHMARK(BM_CurlHeaderDumpParse64)->Unit(benchmark::kMicrosecond);

// The cache lookup of a resolution served from the cache: the token's fingerprint and a
// reusable entry under a wider key.
void BM_CloudSessionCacheHit(benchmark::State &state)
{
    SharedCloudSessionCache cache;
    const QString token
        = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.user-access-token-of-realistic-length-0123456789");
    const qint64 now = 1'767'225'600'000;
    const CloudSessionCacheKey wide {{SharedCloudCapability::deepgramLive, SharedCloudCapability::rewrite},
        SharedCloudRewriteBackend::groq, SharedCloudSessionPurpose::paid};
    cache.store(wide,
        {SharedCloudSessionCache::fingerprint(token), SharedCloudSessionPurpose::paid,
            {QStringLiteral("session"), now + 3'600'000,
                {SharedCloudCapability::deepgramLive, SharedCloudCapability::rewrite},
                SharedCloudRewriteBackend::groq}});
    const QSet<SharedCloudCapability> asked {SharedCloudCapability::rewrite};
    const CloudSessionCacheKey key {asked, SharedCloudRewriteBackend::groq, SharedCloudSessionPurpose::paid};
    for (auto _ : state) {
        const qint64 fingerprint = SharedCloudSessionCache::fingerprint(token);
        benchmark::DoNotOptimize(cache.reusable(
            key, fingerprint, now, asked, SharedCloudRewriteBackend::groq, SharedCloudSessionPurpose::paid));
    }
}
BENCHMARK(BM_CloudSessionCacheHit)->Unit(benchmark::kMicrosecond);

// The whole prewarm call served from the cache, coroutines and providers included.
void BM_CloudClientPrewarmCacheHit(benchmark::State &state)
{
    FakeHttpsBackend server;
    if (!server.start() || !useLoopback(server.host())) {
        state.SkipWithError("no loopback HTTPS server (openssl missing?)");
        return;
    }
    server.setReply(FakeHttpReply::json(200,
        R"({"cloudSessionToken":"s","expiresAt":99999999999999,"capabilities":["deepgram_live","rewrite"],"rewriteBackend":"groq"})"));
    QNetworkAccessManager session;
    SharedCloudClient::Configuration configuration;
    configuration.endpoints = SharedCloudEndpointSet::fromBase(server.url(QStringLiteral("/api")));
    configuration.session = &session;
    configuration.accessTokenProvider
        = []() -> QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> {
        co_return QStringLiteral("user-token");
    };
    SharedCloudClient client(configuration);
    const QSet<SharedCloudCapability> wide {
        SharedCloudCapability::deepgramLive, SharedCloudCapability::rewrite};
    if (!QCoro::waitFor(
            client.prewarmSession(wide, SharedCloudRewriteBackend::groq, SharedCloudSessionPurpose::paid))) {
        state.SkipWithError("the first prewarm failed");
        return;
    }
    const QSet<SharedCloudCapability> asked {SharedCloudCapability::rewrite};
    for (auto _ : state) {
        auto task
            = client.prewarmSession(asked, SharedCloudRewriteBackend::groq, SharedCloudSessionPurpose::paid);
        benchmark::DoNotOptimize(QCoro::waitFor(std::move(task)));
    }
}
BENCHMARK(BM_CloudClientPrewarmCacheHit)->Unit(benchmark::kMicrosecond);

} // namespace
