#pragma once

#include "Services/Audio/Capture/ExportError.h"
#include "Services/Transcription/TranscriptionBackendError.h"

#include <QString>

#include <variant>

namespace murmelo {

// A cloud service client's refusal, as far as transcription callers tell them apart.
struct CloudClientFailure {
    enum class Kind {
        forbidden,
        badRequest,
        conflict,
        rateLimited,
        backendFailure,
        unauthorized,
        invalidResponse
    };
    Kind kind = Kind::backendFailure;
    QString description;
};

// An authentication-service error with the service's own error-code text.
struct AuthServiceFailure {
    QString errorCode;
    QString description;
};

// Any other failure of an engine or a collaborator, by its description.
struct EngineFailure {
    QString description;
};

// Every way a transcription call can fail. Callers classify it (the pipeline's
// error codes); its description is the user-facing text.
struct TranscriptionFailure {
    std::variant<TranscriptionBackendError, ExportError, CloudClientFailure, AuthServiceFailure,
        EngineFailure>
        error;

    TranscriptionFailure(TranscriptionBackendError e)
        : error(std::move(e))
    {
    }
    TranscriptionFailure(ExportError e)
        : error(e)
    {
    }
    TranscriptionFailure(CloudClientFailure e)
        : error(std::move(e))
    {
    }
    TranscriptionFailure(AuthServiceFailure e)
        : error(std::move(e))
    {
    }
    TranscriptionFailure(EngineFailure e)
        : error(std::move(e))
    {
    }

    template <typename T> const T *as() const { return std::get_if<T>(&error); }
    QString description() const;
};

} // namespace murmelo
