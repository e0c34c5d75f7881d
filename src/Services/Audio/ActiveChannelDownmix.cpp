#include "Services/Audio/ActiveChannelDownmix.h"

#include <algorithm>

namespace murmelo {

namespace {
constexpr qint64 probeFrames = 64;
}

float silenceProbeThreshold(qint64 frameCount) noexcept
{
    return float(std::min(frameCount, probeFrames)) * 1e-10f;
}

float silenceProbeEnergy(const float *samples, qint64 frameCount) noexcept
{
    const qint64 probe = std::min(frameCount, probeFrames);
    float energy = 0;
    for (qint64 i = 0; i < probe; ++i)
        energy += samples[i] * samples[i];
    return energy;
}

ActiveChannelDownmixResult downmixActiveChannels(const float *const *channels, qint64 channelCount,
    qint64 frameCount, float *mono, quint8 *activeFlags) noexcept
{
    const float threshold = silenceProbeThreshold(frameCount);
    float maxEnergy = 0;
    qint64 activeCount = 0;
    for (qint64 c = 0; c < channelCount; ++c) {
        const float energy = silenceProbeEnergy(channels[c], frameCount);
        if (energy > maxEnergy)
            maxEnergy = energy;
        const bool active = energy > threshold;
        activeFlags[c] = active ? 1 : 0;
        activeCount += active ? 1 : 0;
    }

    const qint64 divisor = activeCount >= 1 ? activeCount : channelCount;
    const float scale = 1.0f / float(std::max<qint64>(1, divisor));
    const bool onlyActive = activeCount >= 1;
    for (qint64 i = 0; i < frameCount; ++i) {
        float sum = 0;
        for (qint64 c = 0; c < channelCount; ++c) {
            if (onlyActive && activeFlags[c] == 0)
                continue;
            sum += channels[c][i];
        }
        mono[i] = sum * scale;
    }
    return ActiveChannelDownmixResult {maxEnergy, activeCount};
}

} // namespace murmelo
