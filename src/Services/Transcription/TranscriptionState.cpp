#include "Services/Transcription/TranscriptionState.h"

namespace murmelo {

QString TranscriptionState::analyticsName() const
{
    switch (kind) {
    case Kind::initializing:
        return QStringLiteral("initializing");
    case Kind::permissionsNeeded:
        return QStringLiteral("permissions_needed");
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::startingRecording:
        return QStringLiteral("starting_recording");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::pausedRecording:
        return QStringLiteral("paused_recording");
    case Kind::processing:
        return QStringLiteral("processing");
    case Kind::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

} // namespace murmelo
