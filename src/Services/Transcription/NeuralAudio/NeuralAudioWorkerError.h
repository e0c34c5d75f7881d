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

// Why the user's dictionary could not be used for boosting.
enum class NeuralAudioDictionaryConfigurationErrorKind {
    ctcLoadFailed,
    tokenizerLoadFailed,
    configureFailed,
    noTerms,
    tokenizationFailed,
};

using NeuralAudioDictionaryConfigurationError = TypedError<NeuralAudioDictionaryConfigurationErrorKind>;

namespace NeuralAudioDictionaryConfigurationErrors {
// "dictionary_ctc_load_failed", …; the message is the user-facing description and
// `details` the underlying failure, which neither text shows.
QString code(NeuralAudioDictionaryConfigurationErrorKind kind);
NeuralAudioDictionaryConfigurationError make(
    NeuralAudioDictionaryConfigurationErrorKind kind, QString details = {});
} // namespace NeuralAudioDictionaryConfigurationErrors

namespace NeuralAudioWorkerErrors {
NeuralAudioWorkerError modelsMissing(const QString &folder);
NeuralAudioWorkerError decoderStateBuffers(const QString &message);
} // namespace NeuralAudioWorkerErrors

} // namespace murmelo
