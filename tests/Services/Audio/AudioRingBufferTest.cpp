#include "Services/Audio/AudioRingBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace murmelo {
namespace {

std::vector<float> counting(float first, int count)
{
    std::vector<float> values(static_cast<size_t>(count));
    std::iota(values.begin(), values.end(), first);
    return values;
}

std::vector<float> readAll(AudioRingBuffer &ring)
{
    std::vector<float> out;
    ring.read(out, ring.capacity());
    out.resize(size_t(std::min<qint64>(qint64(out.size()), ring.capacity())));
    return out;
}

TEST(AudioRingBufferTest, CapacityIsTheProductCutTowardZero)
{
    struct Case {
        double seconds;
        double rate;
        qint64 capacity;
    };
    const Case cases[]
        = {{5.0, 48000, 240000}, {4.99999, 1, 4}, {0.5, 1, 0}, {-1, 48000, 0}, {std::nan(""), 48000, 0}};
    for (const Case &c : cases) {
        AudioRingBuffer ring(c.seconds, c.rate);
        EXPECT_EQ(ring.capacity(), c.capacity) << c.seconds << " s at " << c.rate;
    }
}

TEST(AudioRingBufferTest, WriteIsAllOrNothing)
{
    AudioRingBuffer ring(10, 1);
    const auto six = counting(1, 6);
    ASSERT_TRUE(ring.write(six.data(), 6));
    const auto five = counting(100, 5);
    EXPECT_FALSE(ring.write(five.data(), 5));
    EXPECT_EQ(ring.availableSamples(), 6);
    const auto four = counting(7, 4);
    EXPECT_TRUE(ring.write(four.data(), 4));
    EXPECT_EQ(ring.availableSamples(), 10);
    EXPECT_DOUBLE_EQ(ring.fillRatio(), 1.0);
    const float one = 11;
    EXPECT_FALSE(ring.write(&one, 1));
    EXPECT_EQ(readAll(ring), counting(1, 10)) << "unread samples are never overwritten";
}

TEST(AudioRingBufferTest, EmptyAndOversizedWrites)
{
    AudioRingBuffer ring(10, 1);
    const float sample = 1;
    EXPECT_TRUE(ring.write(&sample, 0));
    EXPECT_TRUE(ring.write(&sample, -3));
    EXPECT_EQ(ring.availableSamples(), 0);
    const auto eleven = counting(0, 11);
    EXPECT_FALSE(ring.write(eleven.data(), 11));

    AudioRingBuffer none(0.5, 1);
    EXPECT_FALSE(none.write(&sample, 1));
    std::vector<float> out;
    EXPECT_EQ(none.read(out, 8), 0);
    EXPECT_TRUE(std::isnan(none.fillRatio()));
}

TEST(AudioRingBufferTest, WrapsAroundTheEnd)
{
    AudioRingBuffer ring(10, 1);
    std::vector<float> out;
    const auto seven = counting(0, 7);
    ASSERT_TRUE(ring.write(seven.data(), 7));
    ASSERT_EQ(ring.read(out, 7), 7);
    // Ten samples from position 7: three at the end, seven at the start.
    const auto ten = counting(100, 10);
    ASSERT_TRUE(ring.write(ten.data(), 10));
    std::vector<float> back;
    EXPECT_EQ(ring.read(back, 10), 10);
    EXPECT_EQ(back, ten);
}

TEST(AudioRingBufferTest, ReadLeavesTheRestOfTheDestinationAlone)
{
    AudioRingBuffer ring(10, 1);
    const auto five = counting(1, 5);
    ring.write(five.data(), 5);

    std::vector<float> untouched {42};
    EXPECT_EQ(ring.read(untouched, 0), 0);
    EXPECT_EQ(untouched, std::vector<float> {42});

    std::vector<float> empty;
    EXPECT_EQ(ring.read(empty, 8), 5);
    EXPECT_EQ(empty, five) << "grown to exactly the samples read";

    ring.write(five.data(), 5);
    std::vector<float> large(1024, -1.0f);
    EXPECT_EQ(ring.read(large, 1024), 5);
    EXPECT_EQ(std::vector<float>(large.begin(), large.begin() + 5), five);
    EXPECT_EQ(large[5], -1.0f);
    EXPECT_EQ(large[1023], -1.0f);
}

} // namespace
} // namespace murmelo
