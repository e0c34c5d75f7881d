#include "Services/Audio/Capture/CaptureError.h"

namespace murmelo {

QString CaptureError::errorDescription() const
{
    switch (kind) {
    case Kind::engineStartFailed:
        return QStringLiteral("Audio engine failed to start: ") + message;
    case Kind::preferredInputUnavailable:
        return QStringLiteral("Preferred input device unavailable: ") + message;
    case Kind::segmentWriteFailed:
        return QStringLiteral("Segment write failed: ") + message;
    case Kind::manifestWriteFailed:
        return QStringLiteral("Manifest write failed: ") + message;
    case Kind::sessionCreationFailed:
        return QStringLiteral("Session creation failed: ") + message;
    case Kind::deviceReconfigurationFailed:
        return QStringLiteral("Device reconfiguration failed: ") + message;
    case Kind::unknown:
        return QStringLiteral("Unknown error: ") + message;
    case Kind::notAuthorized:
        return QStringLiteral("Microphone access not authorized");
    case Kind::noInputDevice:
        return QStringLiteral("No input device available");
    case Kind::backpressureOverflow:
        return QStringLiteral("Audio buffer overflow");
    }
    return QStringLiteral("Unknown error: ") + message;
}

bool CaptureError::isZeroFrameSegment() const
{
    return kind == Kind::segmentWriteFailed && message == QLatin1String(zeroFramesMessage);
}

} // namespace murmelo
