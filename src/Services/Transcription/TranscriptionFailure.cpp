#include "Services/Transcription/TranscriptionFailure.h"

namespace murmelo {

QString TranscriptionFailure::description() const
{
    return std::visit(
        [](const auto &e) -> QString {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, TranscriptionBackendError> || std::is_same_v<T, ExportError>)
                return e.errorDescription();
            else
                return e.description;
        },
        error);
}

} // namespace murmelo
