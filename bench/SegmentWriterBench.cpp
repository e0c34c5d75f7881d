#include "Services/Audio/Capture/SegmentWriter.h"
#include "Services/Audio/Capture/SessionStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace murmelo;

namespace {

const PCMFormat mono48k {48000, 1, AudioCommonFormat::float32, true};

std::vector<float> tone(std::size_t frames)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = 0.5f * std::sin(float(i) * 0.0575f);
    return samples;
}

// One drained buffer of 100 ms; the slow-write warning starts at 25 ms.
void BM_SegmentWriterWrite100ms(benchmark::State &state)
{
    QTemporaryDir dir;
    SegmentWriter writer(dir.path(), 1, CaptureConfig::defaults());
    (void)writer.beginSegment(mono48k, DeviceInfo::unknown());
    const std::vector<float> samples = tone(4800);
    for (auto _ : state) {
        if (!writer.write(samples))
            state.SkipWithError("write failed");
        if (writer.shouldRotate())
            (void)writer.rotate(mono48k, DeviceInfo::unknown(), SegmentWriter::ZeroFrameReport::logOnly);
    }
    state.SetItemsProcessed(state.iterations() * 4800);
}
BENCHMARK(BM_SegmentWriterWrite100ms)->Unit(benchmark::kMicrosecond);

// The coordinator's flush timer: header update and fsync of the open segment.
void BM_SegmentWriterFlush(benchmark::State &state)
{
    QTemporaryDir dir;
    SegmentWriter writer(dir.path(), 1, CaptureConfig::defaults());
    (void)writer.beginSegment(mono48k, DeviceInfo::unknown());
    const std::vector<float> samples = tone(12000);
    for (auto _ : state) {
        state.PauseTiming();
        (void)writer.write(samples);
        if (writer.shouldRotate())
            (void)writer.rotate(mono48k, DeviceInfo::unknown(), SegmentWriter::ZeroFrameReport::logOnly);
        state.ResumeTiming();
        writer.flush();
    }
}
BENCHMARK(BM_SegmentWriterFlush)->Unit(benchmark::kMillisecond);

// Every manifest change rewrites the whole file crash-safely.
void BM_SessionStoreWriteManifest100Segments(benchmark::State &state)
{
    QTemporaryDir dir;
    SessionStore store(dir.path());
    auto created = store.createSession(CaptureMode::meeting);
    SessionManifest manifest = created->manifest;
    for (qint64 i = 1; i <= 100; ++i) {
        SegmentInfo segment = SegmentInfo::create(i, SegmentWriter::finalFileName(i),
            SegmentWriter::tempFileName(i), mono48k, DeviceInfo::unknown());
        segment.markClosed(480000, 1000, 48000);
        manifest.segments.append(segment);
    }
    for (auto _ : state) {
        if (!store.writeManifest(manifest, created->sessionID))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_SessionStoreWriteManifest100Segments)->Unit(benchmark::kMillisecond);

} // namespace
