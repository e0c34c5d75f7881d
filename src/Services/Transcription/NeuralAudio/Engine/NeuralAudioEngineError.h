#pragma once

#include "Support/TypedError.h"

namespace murmelo {

enum class NeuralAudioEngineErrorKind {
    // The model files are missing, differ from the catalogue, or the engine could
    // not load them (the validation program failed on them).
    modelLoadFailed,
    // The engine could not recognise the samples.
    recognitionFailed,
    // A decoder state could not be allocated.
    decoderStateAllocationFailed,
    // Voice activity detection could not start.
    voiceActivityUnavailable,
};

using NeuralAudioEngineError = TypedError<NeuralAudioEngineErrorKind>;

namespace NeuralAudioEngineErrors {
// The snake_case code of a case, as error reports and the processor name it.
QString code(NeuralAudioEngineErrorKind kind);
NeuralAudioEngineError make(NeuralAudioEngineErrorKind kind, QString details);
} // namespace NeuralAudioEngineErrors

} // namespace murmelo
