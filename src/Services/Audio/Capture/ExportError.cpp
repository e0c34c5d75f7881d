#include "Services/Audio/Capture/ExportError.h"

namespace murmelo {

QString ExportError::errorDescription() const
{
    switch (kind) {
    case Kind::noSegments:
        return QStringLiteral("No segments available to export.");
    case Kind::bufferCreationFailed:
        return QStringLiteral("Failed to create audio buffer.");
    case Kind::noUsableSegments:
        return QStringLiteral("No usable segments to export.");
    }
    return QStringLiteral("No segments available to export.");
}

} // namespace murmelo
