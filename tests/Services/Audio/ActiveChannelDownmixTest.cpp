#include "Services/Audio/ActiveChannelDownmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace murmelo {
namespace {

using Channel = std::vector<float>;

Channel tone(int frames, float amplitude, int silentLead = 0)
{
    Channel samples(size_t(frames), 0.0f);
    for (int i = silentLead; i < frames; ++i)
        samples[size_t(i)] = amplitude * float(std::sin(0.05 * i + 0.3));
    return samples;
}

Channel silence(int frames)
{
    return Channel(size_t(frames), 0.0f);
}

struct Mix {
    ActiveChannelDownmixResult result;
    Channel mono;
    std::vector<quint8> flags;
};

Mix downmix(const std::vector<Channel> &channels)
{
    const int frames = channels.empty() ? 0 : int(channels.front().size());
    std::vector<const float *> pointers;
    for (const Channel &channel : channels)
        pointers.push_back(channel.data());
    Mix mix;
    mix.mono.assign(size_t(frames) + 1, 99.0f); // one guard sample past the end
    mix.flags.assign(channels.size(), 7);
    mix.result = downmixActiveChannels(
        pointers.data(), qint64(channels.size()), frames, mix.mono.data(), mix.flags.data());
    return mix;
}

float probeEnergy(const Channel &channel)
{
    float energy = 0;
    for (size_t i = 0; i < std::min<size_t>(64, channel.size()); ++i)
        energy += channel[i] * channel[i];
    return energy;
}

struct Layout {
    const char *name;
    std::vector<Channel> channels;
    std::vector<quint8> flags;
    std::vector<int> mixed; // the channels the mono output averages
};

TEST(ActiveChannelDownmixTest, AveragesOnlyTheChannelsThatCarrySignal)
{
    const int n = 480;
    const Channel voice = tone(n, 0.5f);
    const Channel other = tone(n, 0.2f);
    const Channel lateStart = tone(n, 0.8f, 64); // silent in the probe, loud afterwards
    const Channel whisper = tone(n, 1e-7f); // below -100 dBFS
    const std::vector<Layout> layouts = {
        {"mono speech", {voice}, {1}, {0}},
        {"mono silence", {silence(n)}, {0}, {0}},
        {"silent left, voice right", {silence(n), voice}, {0, 1}, {1}},
        {"voice on both", {voice, other}, {1, 1}, {0, 1}},
        {"all silent", {silence(n), whisper, silence(n)}, {0, 0, 0}, {0, 1, 2}},
        {"channel becomes active after the probe", {voice, lateStart}, {1, 0}, {0}},
        {"four inputs, two live", {silence(n), voice, silence(n), other}, {0, 1, 0, 1}, {1, 3}},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Mix mix = downmix(layout.channels);
        EXPECT_EQ(mix.flags, layout.flags);
        qint64 active = 0;
        for (quint8 flag : layout.flags)
            active += flag;
        EXPECT_EQ(mix.result.activeChannelCount, active);
        float loudest = 0;
        for (const Channel &channel : layout.channels)
            loudest = std::max(loudest, probeEnergy(channel));
        EXPECT_FLOAT_EQ(mix.result.maxChannelEnergy, loudest);
        for (int i = 0; i < n; ++i) {
            float sum = 0;
            for (int c : layout.mixed)
                sum += layout.channels[size_t(c)][size_t(i)];
            ASSERT_NEAR(mix.mono[size_t(i)], sum / float(layout.mixed.size()), 1e-6f) << "frame " << i;
        }
        EXPECT_EQ(mix.mono[size_t(n)], 99.0f) << "writes nothing past frameCount";
    }
}

TEST(ActiveChannelDownmixTest, ShortBuffersProbeWhatTheyHave)
{
    // 32 frames: the threshold is 32 × 1e-10, a mean square of 1e-10 per frame.
    EXPECT_FLOAT_EQ(silenceProbeThreshold(32), 32 * 1e-10f);
    EXPECT_FLOAT_EQ(silenceProbeThreshold(4800), 64 * 1e-10f);
    const Channel quiet(32, std::sqrt(0.5e-10f));
    const Channel audible(32, std::sqrt(2e-10f));
    const Mix mix = downmix({quiet, audible});
    EXPECT_EQ(mix.flags, (std::vector<quint8> {0, 1}));
    EXPECT_FLOAT_EQ(mix.mono[0], audible[0]);
}

TEST(ActiveChannelDownmixTest, EmptyBuffer)
{
    const Mix mix = downmix({Channel {}, Channel {}});
    EXPECT_EQ(mix.result.activeChannelCount, 0);
    EXPECT_EQ(mix.result.maxChannelEnergy, 0.0f);
    EXPECT_EQ(mix.flags, (std::vector<quint8> {0, 0}));
    EXPECT_EQ(mix.mono[0], 99.0f);
}

} // namespace
} // namespace murmelo
