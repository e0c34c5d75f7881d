#include "Services/Audio/Capture/NormalizationError.h"

namespace murmelo {

QString NormalizationError::errorDescription() const
{
    switch (kind) {
    case Kind::sourceReadFailed:
        return QStringLiteral("Failed to read source: ") + message;
    case Kind::conversionFailed:
        return QStringLiteral("Audio conversion failed: ") + message;
    case Kind::writeError:
        return QStringLiteral("Failed to write normalized audio: ") + message;
    case Kind::formatCreationFailed:
        return QStringLiteral("Failed to create target audio format");
    case Kind::converterCreationFailed:
        return QStringLiteral("Failed to create audio converter");
    case Kind::bufferCreationFailed:
        return QStringLiteral("Failed to create audio buffer");
    }
    return QStringLiteral("Audio conversion failed: ") + message;
}

} // namespace murmelo
