#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

namespace murmelo {

// Cuts interleaved audio that arrives in buffers of any size into blocks of a fixed
// number of frames, one array per channel, in memory allocated once. push() is
// real-time safe.
class AudioReblocker {
public:
    AudioReblocker(quint32 channelCount, qint64 blockFrames)
        : m_channelCount(std::max<quint32>(1, channelCount))
        , m_blockFrames(std::max<qint64>(1, blockFrames))
        , m_storage(size_t(m_channelCount) * size_t(m_blockFrames), 0.0f)
        , m_channels(m_channelCount)
    {
        for (quint32 c = 0; c < m_channelCount; ++c)
            m_channels[c] = m_storage.data() + size_t(c) * size_t(m_blockFrames);
    }

    // Appends `frames` interleaved frames; calls onBlock(channels, blockFrames) for
    // every block that fills, in order. Leftover frames wait for the next push.
    template <typename OnBlock> void push(const float *interleaved, qint64 frames, OnBlock &&onBlock) noexcept
    {
        qint64 offset = 0;
        while (offset < frames) {
            const qint64 take = std::min(frames - offset, m_blockFrames - m_pending);
            const float *source = interleaved + size_t(offset) * m_channelCount;
            for (qint64 f = 0; f < take; ++f) {
                for (quint32 c = 0; c < m_channelCount; ++c)
                    m_channels[c][m_pending + f] = source[size_t(f) * m_channelCount + c];
            }
            m_pending += take;
            offset += take;
            if (m_pending == m_blockFrames) {
                m_pending = 0;
                onBlock(const_cast<const float *const *>(m_channels.data()), m_blockFrames);
            }
        }
    }

    // Hands over the frames of an unfinished block, if any, and starts afresh.
    template <typename OnBlock> void flush(OnBlock &&onBlock) noexcept
    {
        if (m_pending == 0)
            return;
        const qint64 frames = m_pending;
        m_pending = 0;
        onBlock(const_cast<const float *const *>(m_channels.data()), frames);
    }

    quint32 channelCount() const { return m_channelCount; }
    qint64 blockFrames() const { return m_blockFrames; }
    qint64 pendingFrames() const { return m_pending; }

private:
    quint32 m_channelCount;
    qint64 m_blockFrames;
    std::vector<float> m_storage;
    std::vector<float *> m_channels;
    qint64 m_pending = 0;
};

} // namespace murmelo
