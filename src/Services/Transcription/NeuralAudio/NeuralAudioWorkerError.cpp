#include "Services/Transcription/NeuralAudio/NeuralAudioWorkerError.h"

namespace murmelo {

NeuralAudioWorkerError NeuralAudioWorkerErrors::modelsMissing(const QString &folder)
{
    return {NeuralAudioWorkerErrorKind::modelsMissing,
        QStringLiteral("Offline transcription still needs to finish setup."),
        QStringLiteral("Required model files were not found at %1.").arg(folder)};
}

NeuralAudioWorkerError NeuralAudioWorkerErrors::decoderStateBuffers(const QString &message)
{
    return {NeuralAudioWorkerErrorKind::decoderStateBuffers,
        QStringLiteral(
            "Murmelo couldn't start the speech engine. Please restart Murmelo or your computer. If the issue "
            "keeps happening, open Help -> Contact Support and mention code: "
            "decoder_state_allocation_failed. (detail: %1)")
            .arg(message),
        message};
}

} // namespace murmelo
