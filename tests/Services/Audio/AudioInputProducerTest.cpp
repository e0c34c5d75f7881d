#include "Services/Audio/AudioInputProducer.h"
#include "Services/Audio/AudioReblocker.h"
#include "Services/Audio/AudioRingBuffer.h"
#include "Support/Async/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

std::vector<float> interleavedCounting(int frames, int channels, float first = 0)
{
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

TEST(AudioReblockerTest, CutsBuffersOfAnySizeIntoFixedBlocks)
{
    const int channels = 2;
    const int block = 480;
    const std::vector<float> source = interleavedCounting(5000, channels);
    for (const std::vector<qint64> &sizes :
        {std::vector<qint64> {1}, {7, 13, 1000}, {479, 481}, {480}, {4999, 1}, {333, 1, 2048, 17}}) {
        AudioReblocker reblocker(channels, block);
        std::vector<std::vector<float>> blocks;
        qint64 offset = 0;
        size_t next = 0;
        while (offset < 5000) {
            const qint64 take = std::min<qint64>(sizes[next++ % sizes.size()], 5000 - offset);
            reblocker.push(
                source.data() + offset * channels, take, [&](const float *const *planes, qint64 frames) {
                    ASSERT_EQ(frames, block);
                    std::vector<float> copy;
                    for (qint64 f = 0; f < frames; ++f)
                        for (int c = 0; c < channels; ++c)
                            copy.push_back(planes[c][f]);
                    blocks.push_back(copy);
                });
            offset += take;
        }
        ASSERT_EQ(blocks.size(), 10u) << "5000 frames make ten full blocks";
        EXPECT_EQ(reblocker.pendingFrames(), 200);
        for (size_t b = 0; b < blocks.size(); ++b) {
            const std::vector<float> expected(
                source.begin() + long(b) * block * channels, source.begin() + long(b + 1) * block * channels);
            ASSERT_EQ(blocks[b], expected) << "block " << b;
        }
        qint64 flushed = 0;
        reblocker.flush([&](const float *const *planes, qint64 frames) {
            flushed = frames;
            EXPECT_EQ(planes[0][0], source[size_t(4800 * channels)]);
        });
        EXPECT_EQ(flushed, 200);
        EXPECT_EQ(reblocker.pendingFrames(), 0);
    }
}

struct ProducerFixture {
    explicit ProducerFixture(AudioInputProducer::Mode mode, quint32 channels, double ringSeconds = 1.0)
        : counters(std::make_shared<AudioInputCounters>())
        , ring(std::make_shared<AudioRingBuffer>(ringSeconds, 4800))
        , producer(mode, counters, ring, channels, 480, clock)
    {
        clock.advance(1000ms);
    }

    std::vector<float> drain()
    {
        std::vector<float> out;
        ring->read(out, ring->capacity());
        return out;
    }

    ManualClock clock;
    std::shared_ptr<AudioInputCounters> counters;
    std::shared_ptr<AudioRingBuffer> ring;
    AudioInputProducer producer;
};

std::vector<float> stereo(int frames, float left, float right, int silentLead = 0)
{
    std::vector<float> samples(size_t(frames * 2), 0.0f);
    for (int f = silentLead; f < frames; ++f) {
        samples[size_t(2 * f)] = left * float(std::sin(0.1 * f));
        samples[size_t(2 * f + 1)] = right * float(std::sin(0.1 * f));
    }
    return samples;
}

TEST(AudioInputProducerTest, CountsJudgesAndWritesOneChannel)
{
    for (const auto mode : {AudioInputProducer::Mode::engineTap, AudioInputProducer::Mode::halRender}) {
        ProducerFixture fixture(mode, 2);
        // Voice on the right only: written at full level, not halved.
        const std::vector<float> voice = stereo(480, 0, 0.5f);
        fixture.producer.consumeAudio(voice.data(), 480);
        AudioInputCounters &counters = *fixture.counters;
        EXPECT_EQ(counters.totalBufferCount, 1u);
        EXPECT_EQ(counters.silentBufferCount, 0u);
        EXPECT_TRUE(counters.hasNonSilentTime);
        const quint64 first = counters.firstTapTime;
        EXPECT_NE(first, 0u);
        EXPECT_EQ(counters.lastNonSilentTime, first);
        const std::vector<float> mono = fixture.drain();
        ASSERT_EQ(mono.size(), 480u);
        for (int f = 0; f < 480; ++f)
            ASSERT_FLOAT_EQ(mono[size_t(f)], voice[size_t(2 * f + 1)]);

        // Silence, then sound only after the first 64 frames: both judged silent.
        fixture.clock.advance(100ms);
        const std::vector<float> quiet = stereo(480, 0, 0);
        const std::vector<float> late = stereo(480, 0.5f, 0.5f, 64);
        fixture.producer.consumeAudio(quiet.data(), 480);
        fixture.producer.consumeAudio(late.data(), 480);
        EXPECT_EQ(counters.totalBufferCount, 3u);
        EXPECT_EQ(counters.silentBufferCount, 2u);
        EXPECT_EQ(counters.firstTapTime, first) << "only the first buffer stamps the start";
        EXPECT_GT(counters.lastTapTime, first);
        EXPECT_EQ(counters.lastNonSilentTime, first);
        EXPECT_EQ(counters.droppedWriteCount, 0);
    }
}

TEST(AudioInputProducerTest, AFullRingCountsDroppedWritesAndKeepsCounting)
{
    // A ring of 0.2 s at 4800 Hz holds two 480-frame buffers.
    ProducerFixture fixture(AudioInputProducer::Mode::engineTap, 1, 0.2);
    std::vector<float> buffer(480, 0.25f);
    for (int i = 0; i < 5; ++i)
        fixture.producer.consumeAudio(buffer.data(), 480);
    EXPECT_EQ(fixture.counters->totalBufferCount, 5u);
    EXPECT_EQ(fixture.counters->droppedWriteCount, 3);
    EXPECT_EQ(fixture.ring->availableSamples(), 960);
    fixture.producer.audioLost();
    EXPECT_EQ(fixture.counters->droppedWriteCount, 4) << "audio the system lost is counted too";
}

TEST(AudioInputProducerTest, FlushHandsOverThePartialBuffer)
{
    ProducerFixture fixture(AudioInputProducer::Mode::halRender, 1);
    std::vector<float> samples(700, 0.1f);
    fixture.producer.consumeAudio(samples.data(), 700);
    EXPECT_EQ(fixture.ring->availableSamples(), 480);
    fixture.producer.flush();
    EXPECT_EQ(fixture.ring->availableSamples(), 700);
    EXPECT_EQ(fixture.counters->totalBufferCount, 2u);
}

} // namespace
} // namespace murmelo
