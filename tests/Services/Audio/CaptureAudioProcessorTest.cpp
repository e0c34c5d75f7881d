#include "AudioTestSupport.h"

#include "Services/Audio/CaptureAudioProcessor.h"
#include "Services/Audio/CaptureSegmentWriting.h"
#include "Support/Async/ManualClock.h"
#include "Support/Async/OneShot.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <deque>

namespace murmelo {
namespace {

using testing::eventually;
using namespace std::chrono_literals;

// A segment writer whose answers the test scripts.
class ScriptedWriter final : public CaptureSegmentWriting {
public:
    std::deque<tl::expected<bool, CaptureError>> writeAnswers; // then: written
    bool rotate = false;
    double duration = 0;
    int writes = 0;

    QCoro::Task<tl::expected<bool, CaptureError>> writeIfActive(
        std::shared_ptr<const std::vector<float>>, qint64) override
    {
        ++writes;
        if (writeAnswers.empty())
            co_return true;
        auto answer = writeAnswers.front();
        writeAnswers.pop_front();
        co_return answer;
    }
    QCoro::Task<bool> shouldRotate() override { co_return rotate; }
    QCoro::Task<double> currentSegmentDuration() override { co_return duration; }
};

QCoro::Task<void> noteDouble(std::vector<double> *values, double value)
{
    values->push_back(value);
    co_return;
}

QCoro::Task<void> count(int *calls)
{
    ++*calls;
    co_return;
}

QCoro::Task<void> countAndWait(int *calls, OneShot<void> gate)
{
    ++*calls;
    co_await gate.wait();
}

struct ProcessorFixture {
    ProcessorFixture()
    {
        clock.advance(100s);
        CaptureAudioProcessor::Callbacks callbacks;
        callbacks.onMeter = [this](double level) { return noteDouble(&levels, level); };
        callbacks.onDuration = [this](double seconds) { return noteDouble(&durations, seconds); };
        callbacks.onRotateNeeded = [this] { return countAndWait(&rotations, rotationGate); };
        callbacks.onAudioReceived = [this] { return count(&audioReceived); };
        callbacks.onWriteError = [this](CaptureError error) {
            writeErrors.push_back(error);
            return count(&writeErrorCalls);
        };
        processor = CaptureAudioProcessor::create(writer, 1.0 / 30.0, 0.1, callbacks, &clock,
            [this](const TrackedError &error, const char *) { reports.push_back(error); });
    }

    bool process(qint64 count = 480, float value = 0.01f)
    {
        auto samples = std::make_shared<const std::vector<float>>(size_t(std::max<qint64>(count, 1)), value);
        return QCoro::waitFor(processor->process(samples, count, AudioFormat {48000, 1}));
    }

    ManualClock clock;
    std::shared_ptr<ScriptedWriter> writer = std::make_shared<ScriptedWriter>();
    std::shared_ptr<CaptureAudioProcessor> processor;
    std::vector<double> levels;
    std::vector<double> durations;
    int rotations = 0;
    OneShot<void> rotationGate;
    int audioReceived = 0;
    int writeErrorCalls = 0;
    std::vector<CaptureError> writeErrors;
    std::vector<TrackedError> reports;
};

TEST(CaptureAudioProcessorTest, LevelFollowsTheDecibelScale)
{
    struct Case {
        float rms;
        double level;
    };
    const Case cases[] = {{0.0f, 0.0}, {0.0001f, 0.15}, {0.01f, 0.65}, {0.707f, 1.0}, {1.0f, 1.0}};
    for (const Case &c : cases) {
        const std::vector<float> samples(480, c.rms);
        EXPECT_NEAR(*CaptureAudioProcessor::normalizedLevel(samples.data(), 480), c.level, 1e-4) << c.rms;
    }
    EXPECT_FALSE(CaptureAudioProcessor::normalizedLevel(nullptr, 0));
    const std::vector<float> broken(4, INFINITY);
    EXPECT_FALSE(CaptureAudioProcessor::normalizedLevel(broken.data(), 4));
}

TEST(CaptureAudioProcessorTest, ReportsAtTheirCadencesOnlyForWrittenChunks)
{
    ProcessorFixture fixture;
    EXPECT_FALSE(fixture.process(0));
    EXPECT_EQ(fixture.writer->writes, 0) << "an empty chunk never reaches the writer";

    fixture.writer->writeAnswers.push_back(false); // no open segment
    EXPECT_FALSE(fixture.process());
    EXPECT_EQ(fixture.audioReceived, 0);
    EXPECT_TRUE(fixture.levels.empty());

    fixture.writer->duration = 0.01;
    EXPECT_TRUE(fixture.process());
    ASSERT_TRUE(eventually([&] { return fixture.levels.size() == 1 && fixture.durations.size() == 1; }));
    EXPECT_NEAR(fixture.levels[0], 0.65, 1e-4);
    EXPECT_EQ(fixture.audioReceived, 1);

    fixture.clock.advance(10ms);
    EXPECT_TRUE(fixture.process());
    QTest::qWait(10);
    EXPECT_EQ(fixture.levels.size(), 1u) << "less than 1/30 s since the last level";
    EXPECT_EQ(fixture.durations.size(), 1u);

    fixture.clock.advance(40ms);
    EXPECT_TRUE(fixture.process());
    ASSERT_TRUE(eventually([&] { return fixture.levels.size() == 2; }));
    EXPECT_EQ(fixture.durations.size(), 1u);
    fixture.clock.advance(60ms);
    EXPECT_TRUE(fixture.process());
    ASSERT_TRUE(eventually([&] { return fixture.durations.size() == 2; }));
    EXPECT_EQ(fixture.audioReceived, 1) << "told once per processor";
}

TEST(CaptureAudioProcessorTest, AsksForRotationOnceUntilHandled)
{
    ProcessorFixture fixture;
    fixture.writer->rotate = true;
    for (int i = 0; i < 3; ++i)
        fixture.process();
    EXPECT_EQ(fixture.rotations, 1);
    fixture.rotationGate.resolve();
    QTest::qWait(10);
    fixture.process();
    EXPECT_EQ(fixture.rotations, 2) << "still too long after the rotation: asked again";
}

TEST(CaptureAudioProcessorTest, EveryWriteFailureIsReportedTheOwnerIsToldOnce)
{
    ProcessorFixture fixture;
    fixture.writer->writeAnswers.push_back(
        tl::unexpected(CaptureError::segmentWriteFailed(QStringLiteral("disk full"))));
    fixture.writer->writeAnswers.push_back(
        tl::unexpected(CaptureError::segmentWriteFailed(QStringLiteral("disk full"))));
    EXPECT_FALSE(fixture.process());
    EXPECT_FALSE(fixture.process());
    ASSERT_EQ(fixture.reports.size(), 2u);
    EXPECT_EQ(fixture.reports[0].code, QStringLiteral("capture_write_buffer_failed"));
    EXPECT_EQ(fixture.reports[0].surface, QStringLiteral("capture_audio_processor"));
    EXPECT_TRUE(fixture.reports[0].retryable);
    EXPECT_EQ(fixture.writeErrorCalls, 1);
    EXPECT_EQ(fixture.writeErrors.front(), CaptureError::segmentWriteFailed(QStringLiteral("disk full")));
    EXPECT_TRUE(fixture.process()) << "the writer recovered";
}

} // namespace
} // namespace murmelo
