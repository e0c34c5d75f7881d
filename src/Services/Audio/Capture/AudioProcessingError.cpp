#include "Services/Audio/Capture/AudioProcessingError.h"

#include "Services/Audio/Capture/PlatformError.h"

namespace murmelo {

bool AudioProcessingError::isCancellation() const
{
    const auto *underlying = get<UnderlyingError>();
    return underlying && platformError::isCancellation(*underlying);
}

QString AudioProcessingError::localizedDescription() const
{
    return std::visit(
        [](const auto &error) -> QString {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, UnderlyingError>)
                return error.localizedDescription;
            else
                return error.errorDescription();
        },
        cause);
}

} // namespace murmelo
