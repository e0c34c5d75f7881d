// The input graph's work on the audio thread for 10 ms of 48 kHz stereo: re-blocking
// into tap buffers, the active-channel downmix and the ring write. "realtime_x" is
// how many seconds of audio one second of this work handles; the aim is above 100
// (under 1 % of the buffer's duration).
#include "Services/Audio/AudioInputProducer.h"
#include "Services/Audio/AudioRingBuffer.h"
#include "Support/Async/Clock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace murmelo;

void BM_AudioThreadWorkPer10msStereo(benchmark::State &state)
{
    const qint64 tapFrames = state.range(0);
    constexpr qint64 bufferFrames = 480; // 10 ms at 48 kHz
    auto counters = std::make_shared<AudioInputCounters>();
    auto ring = std::make_shared<AudioRingBuffer>(5.0, 48000);
    AudioInputProducer producer(
        AudioInputProducer::Mode::engineTap, counters, ring, 2, tapFrames, Clock::system());
    std::vector<float> interleaved(size_t(2 * bufferFrames));
    for (qint64 f = 0; f < bufferFrames; ++f) {
        interleaved[size_t(2 * f)] = 0.4f * float(std::sin(0.06 * double(f)));
        interleaved[size_t(2 * f + 1)] = 0.0f; // a silent second input, as on many headsets
    }
    std::vector<float> drained(size_t(ring->capacity()));

    for (auto _ : state) {
        producer.consumeAudio(interleaved.data(), bufferFrames);
        if (ring->availableSamples() > ring->capacity() / 2) {
            state.PauseTiming();
            ring->read(drained.data(), ring->capacity());
            state.ResumeTiming();
        }
    }
    state.counters["realtime_x"]
        = benchmark::Counter(double(bufferFrames) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dropped"] = double(counters->droppedWriteCount.load());
}
// Tap buffers of 100 ms (the default) and of 10 ms (every call completes one).
BENCHMARK(BM_AudioThreadWorkPer10msStereo)->Arg(4800)->Arg(480);

} // namespace
