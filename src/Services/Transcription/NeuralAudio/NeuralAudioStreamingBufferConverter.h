#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/PCMFormat.h"
#include "Services/Audio/Capture/AudioPCMBuffer.h"

#include <QString>

#include <optional>
#include <tl/expected.hpp>
#include <vector>

struct soxr;

namespace murmelo {

// Converts one stream of PCM buffers, of any rate and channel count, into mono
// 32-bit float samples at the target rate. The resampler is kept from buffer to
// buffer so consecutive buffers resample as one continuous signal; buffers with
// several channels are averaged to one first.
//
// finish() hands out what the resampler still holds at the end of a stream; a
// change of input rate does the same before the new rate starts, so no frame of
// the stream is dropped or reordered.
class NeuralAudioStreamingBufferConverter {
public:
    struct ConversionError {
        enum class Kind {
            converterCreationFailed,
            outputBufferCreationFailed,
            conversionFailed,
            missingFloatChannelData
        };

        Kind kind = Kind::conversionFailed;
        PCMFormat input;
        PCMFormat output;
        std::optional<UnderlyingError> underlyingError;

        QString errorDescription() const;

        bool operator==(const ConversionError &) const = default;
    };
    using Conversion = tl::expected<std::vector<float>, ConversionError>;

    explicit NeuralAudioStreamingBufferConverter(const PCMFormat &targetFormat);
    ~NeuralAudioStreamingBufferConverter();
    NeuralAudioStreamingBufferConverter(const NeuralAudioStreamingBufferConverter &) = delete;
    NeuralAudioStreamingBufferConverter &operator=(const NeuralAudioStreamingBufferConverter &) = delete;

    const PCMFormat &targetFormat() const { return m_targetFormat; }

    Conversion convert(const AudioPCMBuffer &buffer);
    Conversion finish();
    // Drops the resampler and whatever it holds.
    void reset();

private:
    Conversion drain();
    Conversion resample(const std::vector<float> &mono, const PCMFormat &input);

    PCMFormat m_targetFormat;
    soxr *m_resampler = nullptr;
    double m_resamplerInputRate = 0;
    std::vector<float> m_scratch;
};

} // namespace murmelo
