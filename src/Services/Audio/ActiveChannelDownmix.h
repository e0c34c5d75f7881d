#pragma once

#include <QtGlobal>

namespace murmelo {

// What one downmix found: the loudest channel's probe energy and how many
// channels carried signal.
struct ActiveChannelDownmixResult {
    float maxChannelEnergy = 0;
    qint64 activeChannelCount = 0;
};

// Mixes non-interleaved channels to one by averaging the channels that carry
// signal in this buffer (all channels when none does), so a voice on one input of
// a multi-input device keeps its level. Activity is judged on each channel's first
// 64 frames: a sum of squares above 64 × 1e-10 (-100 dBFS). Real-time safe: writes
// only `mono` (frameCount floats) and `activeFlags` (channelCount bytes).
ActiveChannelDownmixResult downmixActiveChannels(const float *const *channels, qint64 channelCount,
    qint64 frameCount, float *mono, quint8 *activeFlags) noexcept;

// The silence threshold of a buffer of `frameCount` frames: min(frameCount, 64) × 1e-10.
float silenceProbeThreshold(qint64 frameCount) noexcept;
// Sum of squares of the first min(frameCount, 64) samples.
float silenceProbeEnergy(const float *samples, qint64 frameCount) noexcept;

} // namespace murmelo
