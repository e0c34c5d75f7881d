#include "Services/Audio/Capture/AudioPCMBuffer.h"

#include <algorithm>

namespace murmelo {

std::optional<AudioPCMBuffer> AudioPCMBuffer::create(const PCMFormat &format, quint32 frameCapacity)
{
    if (!format.isValid() || format.commonFormat != AudioCommonFormat::float32)
        return std::nullopt;
    return AudioPCMBuffer(format, frameCapacity);
}

AudioPCMBuffer::AudioPCMBuffer(const PCMFormat &format, quint32 frameCapacity)
    : m_format(format)
    , m_frameCapacity(frameCapacity)
    , m_storage(std::size_t(frameCapacity) * format.channelCount, 0.0f)
{
}

void AudioPCMBuffer::setFrameLength(quint32 frames)
{
    m_frameLength = std::min(frames, m_frameCapacity);
}

quint32 AudioPCMBuffer::stride() const
{
    return m_format.interleaved ? m_format.channelCount : 1;
}

float *AudioPCMBuffer::channelData(quint32 channel)
{
    if (m_format.interleaved)
        return m_storage.data() + channel;
    return m_storage.data() + std::size_t(channel) * m_frameCapacity;
}

const float *AudioPCMBuffer::channelData(quint32 channel) const
{
    return const_cast<AudioPCMBuffer *>(this)->channelData(channel);
}

std::vector<float> AudioPCMBuffer::interleavedSamples() const
{
    const quint32 channels = m_format.channelCount;
    if (m_format.interleaved)
        return {m_storage.begin(), m_storage.begin() + std::ptrdiff_t(std::size_t(m_frameLength) * channels)};
    std::vector<float> result(std::size_t(m_frameLength) * channels);
    for (quint32 c = 0; c < channels; ++c) {
        const float *plane = channelData(c);
        for (quint32 f = 0; f < m_frameLength; ++f)
            result[std::size_t(f) * channels + c] = plane[f];
    }
    return result;
}

void AudioPCMBuffer::assignInterleaved(std::span<const float> samples, quint32 frames)
{
    const quint32 channels = m_format.channelCount;
    frames = std::min<quint32>({frames, m_frameCapacity, quint32(samples.size() / channels)});
    if (m_format.interleaved) {
        std::copy_n(samples.begin(), std::size_t(frames) * channels, m_storage.begin());
    } else {
        for (quint32 c = 0; c < channels; ++c) {
            float *plane = channelData(c);
            for (quint32 f = 0; f < frames; ++f)
                plane[f] = samples[std::size_t(f) * channels + c];
        }
    }
    m_frameLength = frames;
}

} // namespace murmelo
