#include "Cloud/MurmeloCloudClient.h"

#include "Cloud/ServiceEndpoints.h"
#include "Cloud/SharedBackendTransport.h"
#include "Platform/ProcessInfo.h"
#include "Support/ServiceHostsConfig.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>

namespace murmelo {

namespace {

constexpr char cloudFlow[] = "cloud";
constexpr char cloudLiveFlow[] = "cloud_live";

QMap<QString, QString> cloudTags(std::initializer_list<std::pair<QString, QString>> extra = {})
{
    QMap<QString, QString> tags {{QStringLiteral("area"), QStringLiteral("cloud")},
        {QStringLiteral("surface"), QStringLiteral("cloud_client")}};
    for (const auto &[name, value] : extra)
        tags.insert(name, value);
    return tags;
}

CloudBackendState backendState(const QMap<QString, SharedCloudBackendState> &table, const char *identifier)
{
    const auto entry = table.constFind(QLatin1String(identifier));
    if (entry == table.cend())
        return {};
    return {entry->enabled, entry->reason};
}

template <typename T>
tl::unexpected<MurmeloCloudClientFailure> mapped(const tl::expected<T, SharedCloudClientFailure> &outcome)
{
    return tl::unexpected(MurmeloCloudClient::mapError(outcome.error()));
}

} // namespace

// One client latency step: the context and start are taken when it is made, the
// status stays "failed" until the answer arrives, and record() runs exactly once
// before the result or the error leaves the operation.
class MurmeloCloudClient::LatencyStep {
public:
    LatencyStep(const CloudClientCollaborators &collaborators, const char *flowKind)
        : m_collaborators(collaborators)
    {
        m_step.context = {collaborators.makeFlowID(), QLatin1String(flowKind),
            collaborators.isAnonymousMetricsEnabled(), collaborators.isVerbosePerformanceTracingEnabled()};
        m_step.status = QStringLiteral("failed");
        m_start.start();
    }

    const PerformanceTelemetryContext &context() const { return m_step.context; }
    void completed() { m_step.status = QStringLiteral("completed"); }

    void record(const char *metric, const char *step, qint64 thresholdMs, QMap<QString, QVariant> details,
        QMap<QString, QString> tags)
    {
        m_step.metric = QLatin1String(metric);
        m_step.step = QLatin1String(step);
        m_step.durationMs = SharedBackendTransport::elapsedMilliseconds(m_start);
        m_step.thresholdMs = thresholdMs;
        m_step.details = std::move(details);
        m_step.tags = std::move(tags);
        m_collaborators.recordStep(m_step);
    }

private:
    const CloudClientCollaborators &m_collaborators;
    ClientLatencyStep m_step;
    QElapsedTimer m_start;
};

MurmeloCloudClient::MurmeloCloudClient(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    SharedCloudClient::Configuration shared;
    shared.endpoints = SharedCloudEndpointSet::fromBase(m_configuration.baseURL);
    shared.session = m_configuration.session;
    shared.clock = m_configuration.clock;
    shared.attributionProvider
        = [this]() -> QCoro::Task<std::optional<SharedCloudClientAttribution>> { co_return attribution(); };
    shared.purposedAccessTokenProvider = [this](std::optional<QString> purpose)
        -> QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> {
        if (purpose) {
            if (const auto category = enumFromString<AccessTokenResolutionCategory>(*purpose))
                AccessTokenResolutionDiagnostics::logRequest(*category);
        }
        co_return co_await m_configuration.collaborators.accessToken();
    };
    m_sharedClient = new SharedCloudClient(std::move(shared), this);
}

MurmeloCloudClient::~MurmeloCloudClient() = default;

MurmeloCloudClient &MurmeloCloudClient::shared()
{
    static MurmeloCloudClient *client = [] {
        Configuration configuration;
        configuration.baseURL = ServiceEndpoints::customerAccountBaseURL();
        configuration.collaborators = CloudClientCollaborators::application();
        return new MurmeloCloudClient(std::move(configuration)); // lives until the process ends
    }();
    return *client;
}

SharedCloudClientAttribution MurmeloCloudClient::attribution() const
{
    // The backend knows only the two platforms of its contracts.
    return {AppPlatform::macos, QStringLiteral(MURMELO_VERSION), QStringLiteral(MURMELO_BUILD_NUMBER),
        m_configuration.collaborators.isProductAnalyticsEnabled()};
}

QCoro::Task<tl::expected<QString, SharedCloudAccessTokenError>> MurmeloCloudClient::resolveAccessToken(
    AccessTokenResolutionCategory category)
{
    AccessTokenResolutionDiagnostics::logRequest(category);
    co_return co_await m_configuration.collaborators.accessToken();
}

MurmeloCloudClientFailure MurmeloCloudClient::mapError(const SharedCloudClientFailure &failure)
{
    if (const auto *client = std::get_if<SharedCloudClientError>(&failure)) {
        // The two error sets have the same cases in the same order.
        return MurmeloCloudClientError::make(MurmeloCloudClientErrorKind(int(client->kind)), client->message);
    }
    if (const auto *token = std::get_if<SharedCloudAccessTokenError>(&failure))
        return *token;
    return std::get<SharedBackendError>(failure);
}

tl::expected<SharedCloudRewriteBackend, MurmeloCloudClientError> MurmeloCloudClient::rewriteBackend(
    const QString &identifier)
{
    if (const auto backend = enumFromString<SharedCloudRewriteBackend>(identifier))
        return *backend;
    return tl::unexpected(MurmeloCloudClientError::unsupportedRewriteBackend());
}

qint64 MurmeloCloudClient::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QCoro::Task<CloudBackendAvailability> MurmeloCloudClient::fetchBackendAvailability()
{
    LatencyStep step(m_configuration.collaborators, cloudFlow);
    const auto answer = co_await m_sharedClient->models();
    CloudBackendAvailability availability;
    if (answer) {
        step.completed();
        availability = {
            backendState(answer->transcription, "deepgram_live"), backendState(answer->rewrites, "cerebras")};
    }
    step.record("cloud_models_client_latency", "cloud_models_client_latency", 2000, {}, cloudTags());
    co_return availability;
}

QCoro::Task<MurmeloCloudClient::Outcome<MurmeloCloudRewriteResult>> MurmeloCloudClient::rewrite(
    RewriteArguments arguments)
{
    LatencyStep step(m_configuration.collaborators, cloudFlow);
    const auto record = [&] {
        step.record("cloud_rewrite_client_latency", "cloud_rewrite_client_latency", 8000,
            {{QStringLiteral("backend"), arguments.backend},
                {QStringLiteral("input_chars"),
                    characterCount(arguments.systemPrompt) + characterCount(arguments.userMessage)}},
            cloudTags({{QStringLiteral("backend"), arguments.backend}}));
    };
    const auto backend = rewriteBackend(arguments.backend);
    if (!backend) {
        record();
        co_return tl::unexpected(MurmeloCloudClientFailure(backend.error()));
    }
    const auto answer = co_await m_sharedClient->rewrite(
        {arguments.systemPrompt, arguments.userMessage, *backend, arguments.liveStreamLeaseID,
            arguments.rewriteReservationID, arguments.rewriteOperationToken, arguments.purpose});
    if (answer)
        step.completed();
    record();
    if (!answer)
        co_return mapped(answer);
    co_return makeRewriteResult(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<MurmeloCloudSessionPrewarmResult>>
MurmeloCloudClient::prewarmRewriteSession(QString backend, SharedCloudSessionPurpose purpose)
{
    const auto converted = rewriteBackend(backend);
    if (!converted)
        co_return tl::unexpected(MurmeloCloudClientFailure(converted.error()));
    QSet<SharedCloudCapability> capabilities;
    capabilities.insert(SharedCloudCapability::rewrite);
    const auto answer = co_await m_sharedClient->prewarmSession(capabilities, *converted, purpose);
    if (!answer)
        co_return mapped(answer);
    co_return makeSessionPrewarmResult(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<MurmeloCloudRewriteOperationResponse>>
MurmeloCloudClient::reserveRewriteOperation(
    QString deviceID, QString clientSessionID, QString backend, SharedCloudSessionPurpose purpose)
{
    const auto converted = rewriteBackend(backend);
    if (!converted)
        co_return tl::unexpected(MurmeloCloudClientFailure(converted.error()));
    const auto answer
        = co_await m_sharedClient->reserveRewriteOperation(deviceID, clientSessionID, *converted, purpose);
    if (!answer)
        co_return mapped(answer);
    co_return makeRewriteOperationResponse(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<MurmeloCloudRewriteV2OperationResponse>>
MurmeloCloudClient::reserveRewriteV2Operation(QString deviceID, QString clientSessionID,
    QString promptTemplateID, std::optional<QString> promptTemplateVersion, SharedCloudSessionPurpose purpose)
{
    const auto answer
        = co_await m_sharedClient->reserveRewriteV2Operation(deviceID, clientSessionID, promptTemplateID,
            promptTemplateVersion, purpose, enumToString(AccessTokenResolutionCategory::rewriteReservation));
    if (!answer)
        co_return mapped(answer);
    co_return MurmeloCloudRewriteV2OperationResponse {*answer};
}

QCoro::Task<MurmeloCloudClient::Outcome<MurmeloCloudRewriteResult>> MurmeloCloudClient::rewriteV2(
    MurmeloCloudRewriteV2OperationResponse operation, QString transcript,
    std::optional<QString> targetBundleID, SharedCloudRewriteV2ClientTimings clientTimings)
{
    LatencyStep step(m_configuration.collaborators, cloudFlow);
    const QString templateID = operation.operation.promptTemplateId;
    const qint64 inputChars = characterCount(transcript);
    const auto answer
        = co_await m_sharedClient->rewriteV2(operation.operation, transcript, targetBundleID, clientTimings);
    if (answer)
        step.completed();
    step.record("cloud_rewrite_client_latency", "cloud_rewrite_v2_client_latency", 8000,
        {{QStringLiteral("prompt_template_id"), templateID}, {QStringLiteral("input_chars"), inputChars}},
        cloudTags({{QStringLiteral("route"), QStringLiteral("v2")}}));
    if (!answer)
        co_return mapped(answer);
    co_return makeRewriteResult(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<MurmeloCloudStreamTokenResponse>>
MurmeloCloudClient::startLiveTranscriptionSession(LiveTranscriptionArguments arguments)
{
    LatencyStep step(m_configuration.collaborators, cloudLiveFlow);
    const auto record = [&] {
        step.record("cloud_stream_token_client_latency", "cloud_stream_token_client_latency", 4000, {},
            {{QStringLiteral("flow_kind"), QLatin1String(cloudLiveFlow)},
                {QStringLiteral("component"), QStringLiteral("cloud_stream_token_client")}});
    };
    std::optional<SharedCloudRewriteBackend> backend;
    if (arguments.rewriteBackend) {
        const auto converted = rewriteBackend(*arguments.rewriteBackend);
        if (!converted) {
            record();
            co_return tl::unexpected(MurmeloCloudClientFailure(converted.error()));
        }
        backend = *converted;
    }
    SharedCloudClient::LiveTranscriptionArguments request;
    request.deviceID = arguments.deviceID;
    request.clientSessionID = arguments.clientSessionID;
    request.languageHint = arguments.languageHint;
    request.rewriteExpected = arguments.rewriteExpected;
    request.rewriteBackend = backend;
    request.purpose = arguments.purpose;
    request.headers = step.context().headers();
    request.tokenPurpose = enumToString(AccessTokenResolutionCategory::streamToken);
    const auto answer = co_await m_sharedClient->startLiveTranscriptionSession(std::move(request));
    if (answer)
        step.completed();
    record();
    if (!answer)
        co_return mapped(answer);
    co_return makeStreamTokenResponse(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<std::optional<MurmeloCloudStreamRouteTimings>>>
MurmeloCloudClient::markLiveTranscriptionConnected(QString leaseID, SharedCloudSessionPurpose purpose)
{
    const auto answer = co_await m_sharedClient->markLiveTranscriptionConnected(leaseID, purpose);
    if (!answer)
        co_return mapped(answer);
    co_return makeStreamRouteTimings(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<std::optional<MurmeloCloudStreamRouteTimings>>>
MurmeloCloudClient::markLiveTranscriptionFinalized(QString leaseID, SharedCloudSessionPurpose purpose)
{
    const auto category = AccessTokenResolutionCategory::finalizeOrClose;
    AccessTokenResolutionDiagnostics::logRequest(category);
    const auto answer
        = co_await m_sharedClient->markLiveTranscriptionFinalized(leaseID, purpose, enumToString(category));
    if (!answer)
        co_return mapped(answer);
    co_return makeStreamRouteTimings(*answer);
}

QCoro::Task<MurmeloCloudClient::Outcome<std::optional<MurmeloCloudStreamRouteTimings>>>
MurmeloCloudClient::closeLiveTranscription(CloseArguments arguments)
{
    const auto category = AccessTokenResolutionCategory::finalizeOrClose;
    AccessTokenResolutionDiagnostics::logRequest(category);
    const auto answer = co_await m_sharedClient->closeLiveTranscription(arguments.leaseID,
        sharedCloseStatus(arguments.status), arguments.closeCode, arguments.closeReason, arguments.latencyMs,
        arguments.purpose, enumToString(category));
    if (!answer)
        co_return mapped(answer);
    co_return makeStreamRouteTimings(*answer);
}

} // namespace murmelo
