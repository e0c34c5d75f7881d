#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/ExportError.h"
#include "Services/Audio/Capture/NormalizationError.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioStreamingBufferConverter.h"

#include <QString>

#include <variant>

namespace murmelo {

// What the audio built from capture segments can fail with: the exporter's own
// cases, a normalisation or conversion failure, or an error of the file system,
// the audio file library or cancellation, each passed on unchanged.
struct AudioProcessingError {
    using ConversionError = NeuralAudioStreamingBufferConverter::ConversionError;
    std::variant<ExportError, NormalizationError, ConversionError, UnderlyingError> cause;

    AudioProcessingError(ExportError error)
        : cause(std::move(error))
    {
    }
    AudioProcessingError(NormalizationError error)
        : cause(std::move(error))
    {
    }
    AudioProcessingError(ConversionError error)
        : cause(std::move(error))
    {
    }
    AudioProcessingError(UnderlyingError error)
        : cause(std::move(error))
    {
    }

    template <typename T> const T *get() const { return std::get_if<T>(&cause); }
    bool isCancellation() const;
    QString localizedDescription() const;

    bool operator==(const AudioProcessingError &) const = default;
};

} // namespace murmelo
