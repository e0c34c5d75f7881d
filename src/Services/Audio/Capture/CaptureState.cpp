#include "Services/Audio/Capture/CaptureState.h"

namespace murmelo {

QString CaptureState::name() const
{
    switch (kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::starting:
        return QStringLiteral("starting");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::pausing:
        return QStringLiteral("pausing");
    case Kind::paused:
        return QStringLiteral("paused");
    case Kind::stopping:
        return QStringLiteral("stopping");
    case Kind::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

} // namespace murmelo
