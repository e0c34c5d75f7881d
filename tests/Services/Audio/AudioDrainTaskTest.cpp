#include "AudioTestSupport.h"

#include "Services/Audio/AudioInputGraph.h"
#include "Support/Async/Clock.h"
#include "Support/Async/OneShot.h"

#include <QThread>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cmath>

namespace murmelo {
namespace {

using testing::configFor;
using testing::eventually;
using testing::GraphFixture;
using Step = FakeAudioInput::Step;
using namespace std::chrono_literals;

// What the owner received: the buffers it kept and a copy of their contents when
// they arrived.
struct Received {
    QMutex mutex;
    std::vector<std::shared_ptr<const std::vector<float>>> kept;
    std::vector<std::vector<float>> copies;
    std::vector<qint64> counts;
    std::vector<AudioFormat> formats;

    std::vector<float> samples()
    {
        QMutexLocker lock(&mutex);
        std::vector<float> all;
        for (const auto &copy : copies)
            all.insert(all.end(), copy.begin(), copy.end());
        return all;
    }
    size_t chunks()
    {
        QMutexLocker lock(&mutex);
        return counts.size();
    }
};

QCoro::Task<void> keepChunk(std::shared_ptr<Received> received,
    std::shared_ptr<const std::vector<float>> samples, qint64 count, AudioFormat format, int delayMs)
{
    {
        QMutexLocker lock(&received->mutex);
        received->kept.push_back(samples);
        received->copies.emplace_back(samples->begin(), samples->begin() + count);
        received->counts.push_back(count);
        received->formats.push_back(format);
    }
    if (delayMs > 0)
        co_await Clock::system().sleep(std::chrono::milliseconds(delayMs), CancellationToken::none());
}

AudioBufferHandler keepingHandler(std::shared_ptr<Received> received, int delayMs = 0)
{
    return
        [received, delayMs](std::shared_ptr<const std::vector<float>> samples, qint64 count,
            AudioFormat format) { return keepChunk(received, std::move(samples), count, format, delayMs); };
}

std::vector<float> expectedTone(qint64 frames, double frequency, float amplitude, double rate)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qint64 f = 0; f < frames; ++f)
        samples[size_t(f)] = amplitude * float(std::sin(2.0 * M_PI * frequency / rate * double(f)));
    return samples;
}

TEST(AudioDrainTaskTest, HandsEverySampleOverInOrderInBuffersTheOwnerMayKeep)
{
    GraphFixture fixture;
    fixture.device->setChunkFrames({333, 1, 4096, 777, 12}); // a server's uneven buffers
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    auto received = std::make_shared<Received>();
    graph->setBufferHandler(keepingHandler(received));
    ASSERT_TRUE(QCoro::waitFor(graph->start()));
    graph->startBackgroundTasksIfNeeded();

    // Voice on the left channel only; 2.5 tap buffers and a bit more.
    const qint64 frames = 12345;
    fixture.device->playInBackground({Step::tone(300, 0.5f, frames, 0b01)}, false);
    fixture.device->waitForPlayback();
    QCoro::waitFor(graph->drainBufferedAudio(2.0));

    const std::vector<float> all = received->samples();
    const std::vector<float> expected = expectedTone(frames, 300, 0.5f, 48000);
    ASSERT_EQ(all.size(), expected.size()) << "the partial last buffer is handed over too";
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_NEAR(all[i], expected[i], 1e-6f) << "sample " << i;

    QMutexLocker lock(&received->mutex);
    for (size_t c = 0; c < received->kept.size(); ++c) {
        EXPECT_EQ(received->formats[c], (AudioFormat {48000, 1}));
        EXPECT_LE(received->counts[c], 4800);
        const std::vector<float> now(
            received->kept[c]->begin(), received->kept[c]->begin() + received->counts[c]);
        EXPECT_EQ(now, received->copies[c]) << "chunk " << c << " changed after it was handed over";
    }
    EXPECT_EQ(fixture.recorder
                  ->logsStartingWith(
                      QStringLiteral("info: Audio engine stopped - buffers=3, silent=0.0%, dropped=0"))
                  .size(),
        1);
}

TEST(AudioDrainTaskTest, StopDrainGivesUpAtItsTimeout)
{
    GraphFixture fixture;
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    auto received = std::make_shared<Received>();
    graph->setBufferHandler(keepingHandler(received, 200)); // a slow owner
    ASSERT_TRUE(QCoro::waitFor(graph->start()));
    graph->startBackgroundTasksIfNeeded();
    fixture.device->play({Step::tone(440, 0.5f, 48000)}); // ten tap buffers

    const auto begin = std::chrono::steady_clock::now();
    QCoro::waitFor(graph->drainBufferedAudio(0.1));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 1500ms) << "waits for the time-out and the call in progress only";
    const QStringList warnings
        = fixture.recorder->logsStartingWith(QStringLiteral("warning: Stop drain timed out with "));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().endsWith(QStringLiteral(" samples buffered")));
    EXPECT_LT(received->chunks(), 10u);
    EXPECT_FALSE(graph->bufferedSeconds()) << "what was not handed over went with the ring";

    // The session ends once: a later stop or drain does nothing.
    graph->stop();
    QCoro::waitFor(graph->drainBufferedAudio(1.0));
    EXPECT_EQ(fixture.recorder->logsStartingWith(QStringLiteral("info: Audio engine stopped - ")).size(), 1);
}

TEST(AudioDrainTaskTest, DrainWithoutATaskOrWithAnEmptyRingEndsAtOnce)
{
    for (const bool withTask : {false, true}) {
        GraphFixture fixture;
        auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
        ASSERT_TRUE(QCoro::waitFor(graph->start()));
        if (withTask)
            graph->startBackgroundTasksIfNeeded();
        QCoro::waitFor(graph->drainBufferedAudio(-1.0));
        EXPECT_TRUE(fixture.recorder->logsStartingWith(QStringLiteral("warning: Stop drain")).isEmpty());
        EXPECT_EQ(fixture.recorder
                      ->logsStartingWith(
                          QStringLiteral("info: Audio engine stopped - buffers=0, silent=0.0%, dropped=0"))
                      .size(),
            1);
        EXPECT_TRUE(fixture.recorder->logsStartingWith(QStringLiteral("info: Tap cadence:")).isEmpty());
        EXPECT_FALSE(fixture.device->isRunning());
    }
}

TEST(AudioDrainTaskTest, BackpressureWarnsOnceAndDropsAreReportedAfterTheSession)
{
    GraphFixture fixture;
    CaptureConfig config = configFor(CaptureAudioBackend::avAudioEngine);
    config.bufferCapacitySeconds = 0.25; // 12000 samples: two and a half tap buffers
    auto graph = fixture.makeGraph(config);
    int warnings = 0;
    QThread *warnedOn = nullptr;
    graph->onBackpressureWarning = [&] {
        ++warnings;
        warnedOn = QThread::currentThread();
    };
    // The owner is stuck until released, so the ring fills up.
    auto gate = std::make_shared<OneShot<void>>();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    graph->setBufferHandler(
        [gate, entered](std::shared_ptr<const std::vector<float>>, qint64, AudioFormat) -> QCoro::Task<void> {
            *entered = true;
            return gate->wait();
        });
    ASSERT_TRUE(QCoro::waitFor(graph->start()));
    graph->startBackgroundTasksIfNeeded();
    fixture.device->play({Step::tone(440, 0.5f, 4800)});
    ASSERT_TRUE(eventually([&] { return entered->load(); }));
    fixture.device->play({Step::tone(440, 0.5f, 48000)}); // ten buffers into a ring that holds two
    gate->resolve();
    ASSERT_TRUE(eventually([&] { return warnings == 1; }));
    EXPECT_EQ(warnedOn, QThread::currentThread());
    fixture.device->play({Step::tone(440, 0.5f, 48000)});
    QCoro::waitFor(graph->drainBufferedAudio(2.0));
    EXPECT_EQ(warnings, 1) << "one warning per drain task";

    const auto reports = fixture.recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, QStringLiteral("ring_buffer_overflow"));
    EXPECT_EQ(reports[0].severity, TrackedError::Severity::warning);
    const qint64 dropped = reports[0].extraProperties.value(QStringLiteral("dropped_writes")).toInteger();
    EXPECT_GE(dropped, 7);
    EXPECT_EQ(
        reports[0].message, QStringLiteral("Ring buffer dropped %1 write(s) during session").arg(dropped));
    EXPECT_FALSE(reports[0].extraProperties.contains(QStringLiteral("input_sample_rate")))
        << "a draining stop takes its snapshot after the tear-down";
}

TEST(AudioDrainTaskTest, SilenceIsReportedOncePerSession)
{
    GraphFixture fixture;
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    std::vector<SilenceMetrics> reported;
    graph->onSilenceDetected = [&](SilenceMetrics metrics) { reported.push_back(metrics); };
    graph->configureSilenceDetection(8, 0.5);
    ASSERT_TRUE(QCoro::waitFor(graph->start()));
    graph->startBackgroundTasksIfNeeded();
    fixture.device->play({Step::silence(4800 * 12)});
    ASSERT_TRUE(eventually([&] { return reported.size() == 1; }));
    fixture.device->play({Step::silence(4800 * 12)});
    QTest::qWait(500);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0].hasNonSilentSamples);
    EXPECT_FALSE(reported[0].lastNonSilentAgeMs);
    EXPECT_DOUBLE_EQ(reported[0].silentPercent, 100.0);
    EXPECT_GE(reported[0].totalBuffers, 8);
    graph->stop();
}

} // namespace
} // namespace murmelo
