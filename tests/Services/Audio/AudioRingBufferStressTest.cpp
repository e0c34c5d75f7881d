// Built twice: into the audio tests and, with ThreadSanitizer, into the "tsan" run.
#include "Services/Audio/AudioRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace murmelo {
namespace {

// A producer writes blocks of random size numbered sample by sample; the consumer
// reads chunks of random size. Every sample must arrive once, in order; a refused
// write must leave nothing behind; the fill must stay within the capacity.
TEST(AudioRingBufferStressTest, OneProducerOneConsumerKeepOrderAndNeverOverwrite)
{
    constexpr qint64 capacity = 4096;
    constexpr quint64 total = 2'000'000;
    AudioRingBuffer ring(double(capacity), 1.0);
    std::atomic<bool> producerDone {false};
    std::atomic<quint64> refused {0};
    std::atomic<bool> boundViolated {false};

    std::thread producer([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> size(1, 700);
        std::vector<float> block(700);
        quint64 next = 0;
        while (next < total) {
            const int count = int(std::min<quint64>(quint64(size(random)), total - next));
            for (int i = 0; i < count; ++i)
                block[size_t(i)] = float((next + quint64(i)) % 16'777'216); // exact in a float
            if (ring.write(block.data(), count))
                next += quint64(count);
            else
                refused.fetch_add(1, std::memory_order_relaxed);
        }
        producerDone = true;
    });

    std::thread observer([&] {
        while (!producerDone) {
            const qint64 available = ring.availableSamples();
            if (available < 0 || available > capacity)
                boundViolated = true;
        }
    });

    // The consumer starts once the ring has refused a write, so the full-ring path is
    // taken however the threads are scheduled.
    while (refused.load() == 0)
        std::this_thread::yield();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(1, 1500);
    std::vector<float> chunk(1500);
    quint64 expected = 0;
    quint64 mismatches = 0;
    while (expected < total) {
        const qint64 count = ring.read(chunk.data(), size(random));
        for (qint64 i = 0; i < count; ++i) {
            if (chunk[size_t(i)] != float((expected + quint64(i)) % 16'777'216))
                ++mismatches;
        }
        expected += quint64(count);
    }
    producer.join();
    observer.join();

    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(expected, total);
    EXPECT_EQ(ring.availableSamples(), 0);
    EXPECT_FALSE(boundViolated.load());
}

} // namespace
} // namespace murmelo
