#include "Cloud/SharedBackendTransport.h"

#include "Cloud/SharedCurlHTTPTransport.h"
#include "Support/ServiceHosts.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <memory>

namespace murmelo {

namespace {

constexpr double defaultTimeoutSeconds = 60.0;

// The test authority trusted beside the system's, only when a test named one.
std::optional<QSslConfiguration> testSslConfiguration()
{
    const QString caFile = ServiceHosts::current().testCaFile;
    if (caFile.isEmpty())
        return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(caFile));
    return configuration;
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers connection errors below 100 and proxy errors from 101 to 199; the
    // higher ranges are answers that carry an HTTP status.
    return error != QNetworkReply::NoError && int(error) < 200;
}

} // namespace

const QSet<QString> &SharedBackendTransport::reservedHeaderNames()
{
    static const QSet<QString> names {QStringLiteral("authorization")};
    return names;
}

QNetworkAccessManager &SharedBackendTransport::sharedSession()
{
    // Lives to the end of the process: destroying it inside the application's own
    // destruction races Qt's network internals, and nothing needs it torn down.
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    return *manager;
}

qint64 SharedBackendTransport::elapsedMilliseconds(qint64 startNanoseconds, qint64 nowNanoseconds)
{
    const qint64 difference = std::max<qint64>(0, nowNanoseconds - startNanoseconds);
    return qint64(std::llround(double(difference) / 1'000'000.0));
}

qint64 SharedBackendTransport::elapsedMilliseconds(const QElapsedTimer &since)
{
    return elapsedMilliseconds(0, since.nsecsElapsed());
}

bool SharedBackendTransport::shouldUseCurlTransport(const QUrl &url, TransportPolicy policy)
{
    if (policy == TransportPolicy::urlSessionAuthoritative)
        return false;
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        return false;
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QString path = url.path();
    if (path == QLatin1String("/api/share-links/ios"))
        return false;
    const QString websiteHost = ServiceHosts::current().websiteHost;
    const QString host = url.host().toLower();
    if (websiteHost.isEmpty() || (host != websiteHost && host != QStringLiteral("www.") + websiteHost))
        return false;
    return path.startsWith(QLatin1String("/api/"));
}

BackendHttpRequest SharedBackendTransport::buildRequest(
    const Call &call, const std::optional<QByteArray> &body)
{
    BackendHttpRequest request;
    request.url = call.url;
    request.method = call.method;
    request.timeoutInterval = call.requestTimeoutInterval.value_or(defaultTimeoutSeconds);
    request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    if (call.accessToken)
        request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *call.accessToken);
    for (auto it = call.headers.cbegin(); it != call.headers.cend(); ++it) {
        if (!reservedHeaderNames().contains(it.key().toLower()))
            request.setHeader(it.key(), it.value());
    }
    if (body) {
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.body = *body;
    }
    return request;
}

QByteArray SharedBackendTransport::encodeJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

tl::expected<QJsonObject, DecodingError> SharedBackendTransport::decodeJsonObject(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return tl::unexpected(DecodingError {DecodingErrorKind::dataCorrupted,
            QStringLiteral("The backend answer is not valid JSON."), error.errorString()});
    if (!document.isObject())
        return tl::unexpected(DecodingError {
            DecodingErrorKind::typeMismatch, QStringLiteral("The backend answer is not a JSON object."), {}});
    return document.object();
}

QCoro::Task<SharedBackendTransport::Outcome<SharedBackendTransport::RawAnswer>>
SharedBackendTransport::sendEncoded(Call call, std::optional<QByteArray> body)
{
    BackendHttpRequest request = buildRequest(call, body);
    const qint64 requestBytes = request.body ? request.body->size() : 0;
    QElapsedTimer sendStart;
    sendStart.start();
    auto raw = co_await sendRaw(std::move(request), call.policy, call.session, call.token);
    if (!raw)
        co_return tl::unexpected(raw.error());
    const qint64 sendRawMs = elapsedMilliseconds(sendStart);
    const int status = raw->response.statusCode;
    if (status < 200 || status > 299)
        co_return tl::unexpected(SharedBackendError(
            SharedBackendHTTPError {status, SharedBackendFailurePayload::decode(raw->body)}));
    TransportTiming timing;
    timing.sendRawMs = sendRawMs;
    timing.requestBytes = requestBytes;
    timing.responseBytes = raw->body.size();
    co_return RawAnswer {std::move(raw->body), timing};
}

QCoro::Task<BackendHttpOutcome> SharedBackendTransport::sendRaw(BackendHttpRequest request,
    TransportPolicy policy, QNetworkAccessManager *session, CancellationToken token)
{
    if (request.url.isEmpty() || !request.url.isValid())
        co_return tl::unexpected(SharedBackendError(SharedBackendInvalidResponseError::missingURL()));
    if (shouldUseCurlTransport(request.url, policy))
        co_return co_await SharedCurlHTTPTransport::load(std::move(request), token);
    co_return co_await sendThroughSession(std::move(request), session ? session : &sharedSession(), token);
}

QCoro::Task<BackendHttpOutcome> SharedBackendTransport::sendThroughSession(
    BackendHttpRequest request, QNetworkAccessManager *session, CancellationToken token)
{
    if (token.isCancelled())
        co_return tl::unexpected(SharedBackendError(UrlError {UrlErrorCode::cancelled}));
    QNetworkRequest networkRequest(request.url);
    const double seconds = request.timeoutInterval > 0 ? request.timeoutInterval : defaultTimeoutSeconds;
    networkRequest.setTransferTimeout(int(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0)));
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
    static const std::optional<QSslConfiguration> testConfiguration = testSslConfiguration();
    if (testConfiguration)
        networkRequest.setSslConfiguration(*testConfiguration);

    const QByteArray verb = request.method.isEmpty() ? QByteArray("GET") : request.method.toUtf8();
    QNetworkReply *created = nullptr;
    if (request.body)
        created = session->sendCustomRequest(networkRequest, verb, *request.body);
    else if (request.bodyStream)
        created = session->sendCustomRequest(networkRequest, verb, request.bodyStream);
    else if (verb == "GET")
        created = session->get(networkRequest);
    else
        created = session->sendCustomRequest(networkRequest, verb);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        created, [](QNetworkReply *r) { r->deleteLater(); });

    auto cancelled = std::make_shared<bool>(false);
    token.onCancelled(reply.get(), [cancelled, raw = reply.get()] {
        *cancelled = true;
        raw->abort();
    });
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*cancelled || token.isCancelled())
        co_return tl::unexpected(SharedBackendError(UrlError {UrlErrorCode::cancelled}));
    if (error == QNetworkReply::OperationCanceledError)
        // Nothing of ours aborted it: the transfer time-out did.
        co_return tl::unexpected(SharedBackendError(UrlError {UrlErrorCode::timedOut}));
    if (isTransportFailure(error) || (error != QNetworkReply::NoError && !status.isValid()))
        co_return tl::unexpected(SharedBackendError(UrlError {UrlError::fromNetworkError(error)}));
    if (!status.isValid())
        co_return tl::unexpected(SharedBackendError(SharedBackendInvalidResponseError::invalidResponse()));

    BackendHttpResult result;
    result.body = reply->readAll();
    result.response.url = request.url;
    result.response.statusCode = status.toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.response.headerFields.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    co_return result;
}

} // namespace murmelo
