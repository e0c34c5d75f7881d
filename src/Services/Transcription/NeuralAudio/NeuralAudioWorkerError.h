#pragma once

#include "Support/TypedError.h"

namespace murmelo {

enum class NeuralAudioWorkerErrorKind {
    // The selection's model files are not in its folder (the user finishes setup).
    modelsMissing,
    // The engine's own failure: "model_load_failed", "recognition_failed".
    engine,
    // "decoder_state_allocation_failed".
    decoderStateBuffers,
    cancelled,
};

using NeuralAudioWorkerError = TypedError<NeuralAudioWorkerErrorKind>;

namespace NeuralAudioWorkerErrors {
NeuralAudioWorkerError modelsMissing(const QString &folder);
NeuralAudioWorkerError decoderStateBuffers(const QString &message);
} // namespace NeuralAudioWorkerErrors

} // namespace murmelo
