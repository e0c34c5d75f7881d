#pragma once

#include "Cloud/SharedBackendTransport.h"
#include "Cloud/SharedCloudClientError.h"
#include "Cloud/SharedCloudEndpointSet.h"
#include "Cloud/SharedCloudRewriteContracts.h"
#include "Cloud/SharedCloudSessionCache.h"
#include "Cloud/SharedCloudSessionContracts.h"
#include "Support/Async/Clock.h"
#include "Support/Async/OneShot.h"

#include <QHash>
#include <QMap>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace murmelo {

// The client of the backend's cloud routes: cloud models, cloud sessions (cached and
// shared between concurrent callers), rewrite reservations and rewrites, stream
// tokens and stream-lease reports, each with its credential. Lives on the GUI thread.
class SharedCloudClient : public QObject {
    Q_OBJECT
public:
    static constexpr char cloudSessionHeader[] = "X-Murmelo-Cloud-Session";
    static constexpr char debugBuildHeader[] = "X-Murmelo-Debug-Build";

    template <typename T> using Outcome = tl::expected<T, SharedCloudClientFailure>;
    using AccessTokenProvider
        = std::function<QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>>()>;
    // A token provider that is told the purpose (an opaque label) the caller gave the
    // operation the token is asked for; none when the caller gave none.
    using PurposedAccessTokenProvider
        = std::function<QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>>(
            std::optional<QString> purpose)>;
    using AttributionProvider = std::function<QCoro::Task<std::optional<SharedCloudClientAttribution>>()>;
    using RewriteV2TransportTimingObserver = std::function<void(const SharedCloudRewriteV2TransportTiming &)>;

    struct Configuration {
        SharedCloudEndpointSet endpoints;
        // None means the process-wide network manager (curl may then carry requests).
        QNetworkAccessManager *session = nullptr;
        QMap<QString, QString> additionalHeaders;
        AttributionProvider attributionProvider;
        RewriteV2TransportTimingObserver rewriteV2TransportTimingObserver;
        AccessTokenProvider accessTokenProvider;
        // Used instead of accessTokenProvider when set.
        PurposedAccessTokenProvider purposedAccessTokenProvider;
        Clock *clock = nullptr;
    };

    explicit SharedCloudClient(Configuration configuration, QObject *parent = nullptr);
    ~SharedCloudClient() override;

    QCoro::Task<Outcome<SharedCloudModelsResponse>> models();
    QCoro::Task<Outcome<SharedCloudSessionPrewarmResult>> prewarmSession(
        QSet<SharedCloudCapability> capabilities, std::optional<SharedCloudRewriteBackend> rewriteBackend,
        SharedCloudSessionPurpose purpose);
    QCoro::Task<Outcome<SharedCloudRewriteOperationResponse>> reserveRewriteOperation(QString deviceID,
        QString clientSessionID, SharedCloudRewriteBackend backend, SharedCloudSessionPurpose purpose);
    QCoro::Task<Outcome<SharedCloudRewriteV2OperationResponse>> reserveRewriteV2Operation(QString deviceID,
        QString clientSessionID, QString promptTemplateID, std::optional<QString> promptVersionID,
        SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose = std::nullopt);
    QCoro::Task<Outcome<SharedCloudRewriteV2Response>> rewriteV2(
        SharedCloudRewriteV2OperationResponse operation, QString transcript,
        std::optional<QString> targetBundleID, SharedCloudRewriteV2ClientTimings clientTimings);

    struct RewriteArguments {
        QString systemPrompt;
        QString userMessage;
        SharedCloudRewriteBackend backend = SharedCloudRewriteBackend::cerebras;
        std::optional<QString> liveStreamLeaseID;
        std::optional<QString> rewriteReservationID;
        std::optional<QString> rewriteOperationToken;
        SharedCloudSessionPurpose purpose = SharedCloudSessionPurpose::paid;
    };
    QCoro::Task<Outcome<SharedCloudRewriteResponse>> rewrite(RewriteArguments arguments);

    struct LiveTranscriptionArguments {
        QString deviceID;
        QString clientSessionID;
        std::optional<QString> languageHint;
        bool rewriteExpected = false;
        std::optional<SharedCloudRewriteBackend> rewriteBackend;
        SharedCloudSessionPurpose purpose = SharedCloudSessionPurpose::paid;
        QMap<QString, QString> headers;
        // Handed to the purposed token provider.
        std::optional<QString> tokenPurpose;
    };
    QCoro::Task<Outcome<SharedCloudStreamTokenResponse>> startLiveTranscriptionSession(
        LiveTranscriptionArguments arguments);
    QCoro::Task<Outcome<std::optional<SharedCloudRouteTimings>>> markLiveTranscriptionConnected(
        QString leaseID, SharedCloudSessionPurpose purpose);
    QCoro::Task<Outcome<std::optional<SharedCloudRouteTimings>>> markLiveTranscriptionFinalized(
        QString leaseID, SharedCloudSessionPurpose purpose,
        std::optional<QString> tokenPurpose = std::nullopt);
    QCoro::Task<Outcome<std::optional<SharedCloudRouteTimings>>> closeLiveTranscription(QString leaseID,
        SharedCloudStreamCloseStatus status, std::optional<qint64> closeCode,
        std::optional<QString> closeReason, std::optional<qint64> latencyMs,
        SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose = std::nullopt);

    // Merges the additional headers, the extra headers and the cloud-session header,
    // later names replacing earlier ones without regard to letter case.
    QMap<QString, QString> cloudSessionHeaders(
        const QString &token, const QMap<QString, QString> &extraHeaders = {}) const;

    const SharedCloudSessionCache &cache() const { return m_cache; }

private:
    struct CloudSessionTokenResolution {
        QString token;
        SharedCloudSessionPrewarmResult prewarmResult;
    };
    using SessionOutcome = Outcome<SharedCloudSessionResponse>;

    QCoro::Task<Outcome<CloudSessionTokenResolution>> resolveCloudSessionToken(
        QSet<SharedCloudCapability> capabilities, std::optional<SharedCloudRewriteBackend> rewriteBackend,
        SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose = std::nullopt);
    QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> accessToken(
        std::optional<QString> tokenPurpose);
    QCoro::Task<SessionOutcome> requestCloudSession(QString accessToken, QStringList capabilities,
        SharedCloudSessionPurpose purpose, std::optional<SharedCloudRewriteBackend> backend);
    QCoro::Task<Outcome<std::optional<SharedCloudRouteTimings>>> patchLiveTranscriptionLease(
        StreamLeasePatchRequest body, SharedCloudSessionPurpose purpose, std::optional<QString> tokenPurpose);

    SharedBackendTransport::Call call(const QUrl &url, const QString &method, QMap<QString, QString> headers,
        std::optional<QString> accessToken = std::nullopt) const;
    qint64 nowMs() const;

    Configuration m_configuration;
    SharedBackendTransport::TransportPolicy m_transportPolicy;
    Clock &m_clock;
    SharedCloudSessionCache m_cache;
    QHash<InFlightCloudSessionKey, OneShot<SessionOutcome>> m_inFlight;
};

} // namespace murmelo
