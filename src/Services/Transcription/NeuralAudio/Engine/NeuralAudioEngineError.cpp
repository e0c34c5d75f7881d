#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngineError.h"

namespace murmelo {

QString NeuralAudioEngineErrors::code(NeuralAudioEngineErrorKind kind)
{
    switch (kind) {
    case NeuralAudioEngineErrorKind::modelLoadFailed:
        return QStringLiteral("model_load_failed");
    case NeuralAudioEngineErrorKind::recognitionFailed:
        return QStringLiteral("recognition_failed");
    case NeuralAudioEngineErrorKind::decoderStateAllocationFailed:
        return QStringLiteral("decoder_state_allocation_failed");
    case NeuralAudioEngineErrorKind::voiceActivityUnavailable:
        return QStringLiteral("voice_activity_unavailable");
    }
    return {};
}

NeuralAudioEngineError NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind kind, QString details)
{
    QString sentence;
    switch (kind) {
    case NeuralAudioEngineErrorKind::modelLoadFailed:
        sentence = QStringLiteral("The speech model couldn't be loaded.");
        break;
    case NeuralAudioEngineErrorKind::recognitionFailed:
        sentence = QStringLiteral("The speech couldn't be recognised.");
        break;
    case NeuralAudioEngineErrorKind::decoderStateAllocationFailed:
        sentence = QStringLiteral("Murmelo could not prepare the speech engine.");
        break;
    case NeuralAudioEngineErrorKind::voiceActivityUnavailable:
        sentence = QStringLiteral("Long recordings couldn't be split at pauses.");
        break;
    }
    return {kind, QStringLiteral("%1 (%2)").arg(sentence, code(kind)), std::move(details)};
}

} // namespace murmelo
