#include "AudioTestSupport.h"

#include "Services/Audio/AudioBackgroundTask.h"
#include "Services/Audio/AudioInputCounters.h"
#include "Services/Audio/SilenceWatchdog.h"
#include "Support/Async/ManualClock.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::eventually;
using namespace std::chrono_literals;

constexpr quint64 ns(std::chrono::nanoseconds value)
{
    return quint64(value.count());
}

// A watchdog on hand-set counters and a clock that moves only when told.
struct WatchdogFixture {
    WatchdogFixture() { clock.advance(10s); }

    std::shared_ptr<AudioBackgroundTask> start(double timeout = 1.2, qint64 minBuffers = 8)
    {
        SilenceWatchdog::Parameters parameters;
        parameters.onSilenceDetected = [this](SilenceMetrics metrics) { reported.push_back(metrics); };
        parameters.timeoutSeconds = timeout;
        parameters.minBufferCount = minBuffers;
        parameters.counters = counters;
        parameters.clock = &clock;
        parameters.log = [this](LogLevel level, const QString &message) { recorder.log(level, message); };
        task = SilenceWatchdog::start(parameters);
        return task;
    }

    // Moves the clock by one poll once the watchdog sleeps, and waits until it has
    // looked at the counters (it sleeps again or has ended).
    bool poll()
    {
        if (!eventually([this] { return clock.pendingSleepers() == 1; }))
            return false;
        clock.advance(200ms);
        return eventually([this] { return clock.pendingSleepers() == 1 || (task && task->isFinished()); });
    }

    void buffers(quint64 total, quint64 silent)
    {
        counters->totalBufferCount = total;
        counters->silentBufferCount = silent;
    }

    void soundNow()
    {
        counters->lastNonSilentTime = ns(clock.monotonic());
        counters->hasNonSilentTime = true;
    }

    ManualClock clock;
    std::shared_ptr<AudioBackgroundTask> task;
    std::shared_ptr<AudioInputCounters> counters = std::make_shared<AudioInputCounters>();
    std::vector<SilenceMetrics> reported;
    testing::AudioRecorder recorder;
};

TEST(SilenceWatchdogTest, AllZerosFromTheStartFiresOnceEnoughBuffersArrived)
{
    WatchdogFixture fixture;
    fixture.buffers(5, 5);
    auto task = fixture.start();
    ASSERT_TRUE(fixture.poll());
    EXPECT_TRUE(fixture.reported.empty()) << "fewer buffers than the minimum";
    fixture.buffers(8, 8);
    ASSERT_TRUE(fixture.poll());
    ASSERT_TRUE(eventually([&] { return fixture.reported.size() == 1; }));
    const SilenceMetrics metrics = fixture.reported[0];
    EXPECT_EQ(metrics, (SilenceMetrics {8, 8, 100.0, std::nullopt, false}));
    ASSERT_TRUE(eventually([&] { return task->isFinished(); }));
}

TEST(SilenceWatchdogTest, SpeechThenSilenceFiresAfterTheTimeout)
{
    WatchdogFixture fixture;
    fixture.buffers(20, 4);
    fixture.soundNow();
    auto task = fixture.start();
    for (int pass = 0; pass < 5; ++pass) // one second of silence
        ASSERT_TRUE(fixture.poll());
    QTest::qWait(20);
    EXPECT_TRUE(fixture.reported.empty());
    ASSERT_TRUE(fixture.poll()); // 1.2 s
    ASSERT_TRUE(eventually([&] { return fixture.reported.size() == 1; }));
    EXPECT_EQ(fixture.reported[0].lastNonSilentAgeMs, 1200);
    EXPECT_TRUE(fixture.reported[0].hasNonSilentSamples);
    EXPECT_DOUBLE_EQ(fixture.reported[0].silentPercent, 20.0);
}

TEST(SilenceWatchdogTest, SoundThatKeepsComingNeverFires)
{
    WatchdogFixture fixture;
    fixture.buffers(100, 0);
    fixture.soundNow();
    auto task = fixture.start();
    for (int pass = 0; pass < 20; ++pass) {
        fixture.soundNow();
        ASSERT_TRUE(fixture.poll());
    }
    QTest::qWait(20);
    EXPECT_TRUE(fixture.reported.empty());
    task->cancel();
    ASSERT_TRUE(eventually([&] { return task->isFinished(); }));
}

TEST(SilenceWatchdogTest, NoTimeoutOrNoMinimumMeansNoWatchdog)
{
    for (const auto &[timeout, minimum] : {std::pair {0.0, qint64(8)}, std::pair {1.2, qint64(0)}}) {
        WatchdogFixture fixture;
        fixture.buffers(50, 50);
        auto task = fixture.start(timeout, minimum);
        ASSERT_TRUE(eventually([&] { return task->isFinished(); }));
        EXPECT_TRUE(fixture.reported.empty());
    }
}

TEST(SilenceWatchdogTest, AClockBehindTheLastSoundWarnsOnceAndDoesNotFire)
{
    WatchdogFixture fixture;
    fixture.buffers(20, 0);
    fixture.counters->lastNonSilentTime = ns(fixture.clock.monotonic() + 5s);
    fixture.counters->hasNonSilentTime = true;
    auto task = fixture.start();
    ASSERT_TRUE(fixture.poll());
    ASSERT_TRUE(fixture.poll());
    QTest::qWait(20);
    EXPECT_TRUE(fixture.reported.empty());
    const QStringList warnings = fixture.recorder.logsStartingWith(
        QStringLiteral("warning: Silence watchdog clock skew detected (now="));
    EXPECT_EQ(warnings.size(), 1);
    task->cancel();
}

TEST(SilenceWatchdogTest, EndsOnceTheProducerStoppedAndTheRingIsEmpty)
{
    WatchdogFixture fixture;
    fixture.buffers(20, 0);
    fixture.soundNow();
    auto task = fixture.start();
    ASSERT_TRUE(fixture.poll());
    fixture.counters->producerStopped = true;
    ASSERT_TRUE(fixture.poll());
    ASSERT_TRUE(eventually([&] { return task->isFinished(); }));
    EXPECT_TRUE(fixture.reported.empty());
}

} // namespace
} // namespace murmelo
