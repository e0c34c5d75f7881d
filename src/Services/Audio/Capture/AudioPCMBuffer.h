#pragma once

#include "Services/Audio/Capture/PCMFormat.h"

#include <optional>
#include <span>
#include <vector>

namespace murmelo {

// A block of 32-bit float PCM frames in one PCMFormat: a single run of
// frame-by-frame samples for an interleaved format, one plane per channel otherwise.
class AudioPCMBuffer {
public:
    // Nothing for an invalid format or one whose samples are not 32-bit float.
    static std::optional<AudioPCMBuffer> create(const PCMFormat &format, quint32 frameCapacity);

    const PCMFormat &format() const { return m_format; }
    quint32 frameCapacity() const { return m_frameCapacity; }
    quint32 frameLength() const { return m_frameLength; }
    // Clamped to the capacity.
    void setFrameLength(quint32 frames);

    // Distance between two frames of one channel: the channel count when
    // interleaved, 1 otherwise.
    quint32 stride() const;
    float *channelData(quint32 channel);
    const float *channelData(quint32 channel) const;

    float sample(quint32 channel, quint32 frame) const
    {
        return channelData(channel)[std::size_t(frame) * stride()];
    }
    void setSample(quint32 channel, quint32 frame, float value)
    {
        channelData(channel)[std::size_t(frame) * stride()] = value;
    }

    // The first frameLength() frames interleaved, whatever the layout.
    std::vector<float> interleavedSamples() const;
    // Fills the buffer from interleaved frames and sets the frame length.
    void assignInterleaved(std::span<const float> samples, quint32 frames);

private:
    AudioPCMBuffer(const PCMFormat &format, quint32 frameCapacity);

    PCMFormat m_format;
    quint32 m_frameCapacity = 0;
    quint32 m_frameLength = 0;
    std::vector<float> m_storage;
};

} // namespace murmelo
