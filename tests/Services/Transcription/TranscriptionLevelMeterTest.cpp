#include "Services/Transcription/TranscriptionLevelMeter.h"
#include "Support/Async/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

class TranscriptionLevelMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.advance(1000s); // uptime is never near 0 on a running system
    }

    std::shared_ptr<TranscriptionLevelMeter> meter = std::make_shared<TranscriptionLevelMeter>(state, clock,
        TranscriptionLevelMeter::Hooks {[this] { return recording; },
            [this](double level) { published.push_back(level); }, [this] { ++noAudioCancels; },
            [this] { ++lowInputWarnings; }});

    void level(double value)
    {
        state.pendingLevelValue = value;
        meter->scheduleLevelUpdate();
    }
    void advance(std::chrono::milliseconds step)
    {
        clock.advance(step);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    double uptime() const { return std::chrono::duration<double>(clock.monotonic()).count(); }

    ManualClock clock;
    TranscriptionManagerState state;
    bool recording = false;
    std::vector<double> published;
    int noAudioCancels = 0;
    int lowInputWarnings = 0;
};

TEST_F(TranscriptionLevelMeterTest, LeadingThenOneTrailingDeliveryWithTheNewestLevel)
{
    level(0.1);
    EXPECT_EQ(published, std::vector<double> {0.1}) << "the first level goes out at once";
    advance(1ms);
    level(0.2);
    advance(1ms);
    level(0.3);
    advance(1ms);
    level(0.4);
    EXPECT_EQ(published.size(), 1u) << "inside the interval nothing is published yet";
    EXPECT_TRUE(state.levelUpdatePending);
    advance(10ms);
    EXPECT_EQ(published, (std::vector<double> {0.1, 0.4}))
        << "one trailing delivery, carrying the newest level";
    EXPECT_FALSE(state.levelUpdatePending);
    EXPECT_EQ(state.sessionMaxMeterLevel, 0.4);
    EXPECT_TRUE(state.sessionReceivedMeterUpdates);
    EXPECT_EQ(noAudioCancels, 2);
}

TEST_F(TranscriptionLevelMeterTest, AThousandLevelsASecondPublishAtMost120)
{
    for (int i = 0; i < 1000; ++i) {
        level(double(i % 100) / 100.0);
        advance(1ms);
    }
    advance(20ms);
    EXPECT_LE(published.size(), 120u);
    EXPECT_GE(published.size(), 100u);
    EXPECT_EQ(published.back(), 0.99) << "the last level reported is the last published";
}

TEST_F(TranscriptionLevelMeterTest, LevelsOutsideRecordingArePublishedButNotSampled)
{
    state.beginRecordingWindow(uptime());
    level(0.8);
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(state.sessionMaxMeterLevel, 0.8);
    EXPECT_TRUE(state.initialSilenceSamples.empty());
}

TEST_F(TranscriptionLevelMeterTest, AQuietStartRaisesTheLowInputWarningOnceAfter45ActiveSeconds)
{
    recording = true;
    state.beginRecordingWindow(uptime());
    for (int second = 0; second <= 50; ++second) {
        level(0.01 + (second % 3) * 0.01);
        advance(1000ms);
    }
    EXPECT_TRUE(state.initialSilenceWindowComplete);
    EXPECT_EQ(state.initialSilenceSamples.size(), 46u);
    EXPECT_EQ(lowInputWarnings, 1);
    EXPECT_TRUE(state.didPresentNoAudioWarningThisSession);
}

TEST_F(TranscriptionLevelMeterTest, PausedTimeDoesNotCountAndSparseWindowsAreSkipped)
{
    recording = true;
    state.beginRecordingWindow(uptime());
    for (int second = 0; second < 20; ++second) {
        level(0.01);
        advance(1000ms);
    }
    state.accumulatedPausedDuration = 60; // a finished pause of one minute
    advance(60'000ms);
    for (int second = 0; second < 24; ++second) {
        level(0.01);
        advance(1000ms);
    }
    EXPECT_FALSE(state.initialSilenceWindowComplete) << "44 active seconds so far";
    level(0.01);
    advance(1000ms);
    level(0.01);
    EXPECT_TRUE(state.initialSilenceWindowComplete);
    EXPECT_EQ(lowInputWarnings, 1);

    // A window that closes with fewer samples than the minimum is only logged.
    TranscriptionManagerState sparse;
    sparse.beginRecordingWindow(0);
    TranscriptionLevelMeter sparseMeter(sparse, clock, {});
    for (double t : {1.0, 2.0, 3.0, 46.0})
        sparseMeter.sampleInitialSilence(0.01, t);
    EXPECT_TRUE(sparse.initialSilenceWindowComplete);
    EXPECT_FALSE(sparse.didPresentNoAudioWarningThisSession);
}

TEST_F(TranscriptionLevelMeterTest, NoEvaluationAfterTheNoAudioWarning)
{
    recording = true;
    state.beginRecordingWindow(uptime());
    state.didPresentNoAudioWarningThisSession = true;
    for (int second = 0; second <= 46; ++second) {
        level(0.0);
        advance(1000ms);
    }
    EXPECT_EQ(lowInputWarnings, 0);
}

TEST(InitialSilenceEvaluation, SampleTable)
{
    struct Case {
        std::vector<double> samples;
        bool silent;
    } cases[] = {
        {{0.0, 0.0}, false},
        {{0.01, 0.02, 0.05}, true},
        {std::vector<double>(10, 0.5), false},
        {{0.3, 0.3, 0.45}, false},
        {{0.05, 0.05, 0.3}, false},
        {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.29}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranscriptionLevelMeter::evaluateInitialSilence(c.samples), c.silent) << c.samples.size();
}

} // namespace
} // namespace murmelo
