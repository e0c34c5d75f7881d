#pragma once

#include "Cloud/BackendHttpExchange.h"
#include "Support/Async/CancellationToken.h"
#include "Support/DecodingError.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace murmelo {

// A body or answer without fields.
struct EmptyJson {
    QJsonObject toJson() const { return {}; }
    static tl::expected<EmptyJson, DecodingError> fromJson(const QJsonObject &) { return EmptyJson {}; }
};

// Turns a typed request into one HTTP exchange with the maker's backend and a typed
// answer back, through the process-wide network manager or, for the backend's own
// "/api/" routes, through the curl child process. Keeps no state and retries nothing.
// Runs on the GUI thread. Logs nothing: bodies may hold user text, headers tokens.
class SharedBackendTransport {
public:
    enum class TransportPolicy {
        // The caller uses the process-wide network manager; the curl rule may pick curl.
        curlEligibleDefaultSession,
        // The caller brought a network manager of its own; every request goes through it.
        urlSessionAuthoritative,
    };

    struct TransportTiming {
        qint64 jsonEncodeMs = 0;
        qint64 sendRawMs = 0;
        qint64 jsonDecodeMs = 0;
        qint64 requestBytes = 0;
        qint64 responseBytes = 0;
    };

    template <typename Response> struct Timed {
        Response response;
        TransportTiming timing;
    };

    // Everything of one call but its body.
    struct Call {
        // None means the process-wide network manager.
        QNetworkAccessManager *session = nullptr;
        TransportPolicy policy = TransportPolicy::curlEligibleDefaultSession;
        QUrl url;
        QString method = QStringLiteral("GET");
        std::optional<QString> accessToken;
        QMap<QString, QString> headers;
        std::optional<double> requestTimeoutInterval;
        CancellationToken token;
    };

    template <typename T> using Outcome = tl::expected<T, SharedBackendError>;

    // Response: `static tl::expected<Response, DecodingError> fromJson(const QJsonObject &)`.
    // Body: `QJsonObject toJson() const`.
    template <typename Response, typename Body>
    static QCoro::Task<Outcome<Timed<Response>>> sendWithTiming(Call call, std::optional<Body> body)
    {
        QElapsedTimer encodeStart;
        encodeStart.start();
        std::optional<QByteArray> encoded;
        if (body)
            encoded = encodeJson(body->toJson());
        const qint64 encodeMs = elapsedMilliseconds(encodeStart);
        auto raw = co_await sendEncoded(std::move(call), std::move(encoded));
        if (!raw)
            co_return tl::unexpected(raw.error());
        QElapsedTimer decodeStart;
        decodeStart.start();
        auto object = decodeJsonObject(raw->body);
        if (!object)
            co_return tl::unexpected(SharedBackendError(object.error()));
        auto response = Response::fromJson(*object);
        if (!response)
            co_return tl::unexpected(SharedBackendError(response.error()));
        raw->timing.jsonEncodeMs = encodeMs;
        raw->timing.jsonDecodeMs = elapsedMilliseconds(decodeStart);
        co_return Timed<Response> {std::move(*response), raw->timing};
    }

    template <typename Response, typename Body>
    static QCoro::Task<Outcome<Response>> send(Call call, std::optional<Body> body)
    {
        auto timed = co_await sendWithTiming<Response, Body>(std::move(call), std::move(body));
        if (!timed)
            co_return tl::unexpected(timed.error());
        co_return std::move(timed->response);
    }

    template <typename Response> static QCoro::Task<Outcome<Response>> send(Call call)
    {
        return send<Response, EmptyJson>(std::move(call), std::nullopt);
    }

    // Sends one built request through the transport the curl rule picks.
    static QCoro::Task<BackendHttpOutcome> sendRaw(BackendHttpRequest request, TransportPolicy policy,
        QNetworkAccessManager *session, CancellationToken token = CancellationToken::none());

    static bool shouldUseCurlTransport(const QUrl &url, TransportPolicy policy);

    static qint64 elapsedMilliseconds(const QElapsedTimer &since);
    static qint64 elapsedMilliseconds(qint64 startNanoseconds, qint64 nowNanoseconds);

    // "authorization": caller headers of these lower-cased names are never applied.
    static const QSet<QString> &reservedHeaderNames();

    // The process-wide network manager, created on the GUI thread at first use.
    static QNetworkAccessManager &sharedSession();

    // Builds the request of steps 1 to 5 (method, Accept, bearer, caller headers,
    // Content-Type, body).
    static BackendHttpRequest buildRequest(const Call &call, const std::optional<QByteArray> &body);

    struct RawAnswer {
        QByteArray body;
        TransportTiming timing;
    };
    // Steps 7 to 10 and the byte counts: the body of a 2xx answer.
    static QCoro::Task<Outcome<RawAnswer>> sendEncoded(Call call, std::optional<QByteArray> body);

private:
    static QByteArray encodeJson(const QJsonObject &object);
    static tl::expected<QJsonObject, DecodingError> decodeJsonObject(const QByteArray &body);
    static QCoro::Task<BackendHttpOutcome> sendThroughSession(
        BackendHttpRequest request, QNetworkAccessManager *session, CancellationToken token);
};

} // namespace murmelo
