#include "Services/Transcription/TranscriptionPipelineErrorCode.h"

namespace murmelo::TranscriptionPipelineErrorCode {

QString code(const TranscriptionFailure &failure)
{
    if (const auto *backend = failure.as<TranscriptionBackendError>();
        backend && backend->kind == TranscriptionBackendError::Kind::asrFailed)
        return QStringLiteral("asr_failed");
    if (const auto *exportError = failure.as<ExportError>();
        exportError && exportError->kind == ExportError::Kind::noUsableSegments)
        return QStringLiteral("no_usable_segments");
    if (const auto *cloud = failure.as<CloudClientFailure>()) {
        using K = CloudClientFailure::Kind;
        switch (cloud->kind) {
        case K::forbidden:
            return QStringLiteral("cloud_forbidden");
        case K::badRequest:
            return QStringLiteral("cloud_bad_request");
        case K::conflict:
            return QStringLiteral("cloud_conflict");
        case K::rateLimited:
            return QStringLiteral("cloud_rate_limited");
        case K::backendFailure:
            return QStringLiteral("cloud_backend_failure");
        case K::unauthorized:
            return QStringLiteral("cloud_unauthorized");
        case K::invalidResponse:
            return QStringLiteral("cloud_invalid_response");
        }
    }
    if (const auto *auth = failure.as<AuthServiceFailure>()) {
        const QString normalized
            = auth->errorCode.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        return normalized.isEmpty() ? QStringLiteral("cloud_auth_error")
                                    : QStringLiteral("cloud_auth_") + normalized;
    }
    return QStringLiteral("completed_session_transcription_failed");
}

} // namespace murmelo::TranscriptionPipelineErrorCode
