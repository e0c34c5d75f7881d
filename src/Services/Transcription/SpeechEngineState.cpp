#include "Services/Transcription/SpeechEngineState.h"

namespace murmelo {

QString SpeechEngineState::statusText(bool isInitialized) const
{
    switch (kind) {
    case Kind::idle:
        return isInitialized ? QStringLiteral("Ready for transcription")
                             : QStringLiteral("Getting transcription ready...");
    case Kind::initializingModels:
        return QStringLiteral("Getting transcription ready...");
    case Kind::recording:
        return QStringLiteral("Recording...");
    case Kind::transcribing:
        return QStringLiteral("Transcribing...");
    case Kind::error:
        return QStringLiteral("Error: ") + message;
    }
    return {};
}

} // namespace murmelo
