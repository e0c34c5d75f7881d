#include "Services/Audio/AudioInputTester.h"

#include "Platform/fakes/FakeAudioInput.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Support/AppNotificationCenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace murmelo {
namespace {

float rmsForDbfs(float dbfs)
{
    return std::pow(10.0f, dbfs / 20.0f);
}

TEST(AudioInputTesterLevelTest, MapsDbfsOntoZeroToOne)
{
    struct Case {
        const char *name;
        float rms;
        float expected;
    };
    for (const Case &c : {Case {"-60 dBFS", rmsForDbfs(-60), 0.0f}, Case {"-50 dBFS", rmsForDbfs(-50), 0.0f},
             Case {"-31 dBFS", rmsForDbfs(-31), 0.5f}, Case {"-12 dBFS", rmsForDbfs(-12), 1.0f},
             Case {"0 dBFS", 1.0f, 1.0f}, Case {"zero", 0.0f, 0.0f}, Case {"negative", -0.5f, 0.0f},
             Case {"not a number", std::nanf(""), 0.0f}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(AudioInputTester::normalizedLevel(c.rms), c.expected, 1e-5f);
    }
}

TEST(AudioInputTesterLevelTest, MeasuresTheFirstTwoChannelsOnly)
{
    // Four channels: 0.5 and -0.5 on the first two, full scale on the others.
    std::vector<float> frames;
    for (int i = 0; i < 512; ++i)
        frames.insert(frames.end(), {0.5f, -0.5f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(AudioInputTester::rmsLevel(frames.data(), 512, 4), 0.5f);
    EXPECT_EQ(AudioInputTester::rmsLevel(frames.data(), 0, 4), 0.0f);
    EXPECT_EQ(AudioInputTester::rmsLevel(nullptr, 512, 4), 0.0f);
}

class AudioInputTesterTest : public ::testing::Test {
protected:
    std::unique_ptr<AudioInputTester> make()
    {
        AudioInputTester::Dependencies deps;
        deps.makeStream = [device = input] { return device->makeStream(); };
        deps.userDefaults = defaults;
        deps.tickIntervalMs = 0; // the test ticks
        return std::make_unique<AudioInputTester>(deps);
    }
    bool running(const AudioInputTester &tester)
    {
        return QTest::qWaitFor([&] { return tester.isRunning() && input->isRunning(); });
    }
    // Plays and ticks until the level moves towards the sound's: the capture thread
    // has measured it. The assertions that follow start from wherever the level is.
    void playUntilMeasured(AudioInputTester &tester, float amplitude, float expectedRaw)
    {
        for (int i = 0; i < 100; ++i) {
            input->play({amplitude > 0 ? FakeAudioInput::Step::tone(440, amplitude, 1024)
                                       : FakeAudioInput::Step::silence(1024)});
            const float before = tester.level();
            tester.tick();
            const bool reached = expectedRaw > before ? tester.level() > before : tester.level() < before;
            if (reached || std::abs(before - expectedRaw) < 1e-6f)
                return;
        }
        ADD_FAILURE() << "the level never moved";
    }

    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>(AudioFormat {48000, 2});
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
};

TEST_F(AudioInputTesterTest, OpensThePreferredSourceByNameAndFallsBackToTheDefault)
{
    auto tester = make();
    tester->start(QStringLiteral("alsa_input.usb-mic"));
    ASSERT_TRUE(running(*tester));
    EXPECT_EQ(input->lastRequestedDevice(), QStringLiteral("alsa_input.usb-mic"));
    EXPECT_NEAR(input->lastBufferDurationMs(), 1000.0 * 512 / 48000, 1e-6);
    tester->start(QStringLiteral("other")); // running: changes nothing
    QTest::qWait(20);
    EXPECT_EQ(input->lastRequestedDevice(), QStringLiteral("alsa_input.usb-mic"));
    tester->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !input->isRunning(); }));

    input->failOpen(AudioInputStreamError::noDevice(QStringLiteral("find_source"), QStringLiteral("gone")));
    tester->start(QStringLiteral("unplugged"));
    ASSERT_TRUE(running(*tester));
    EXPECT_EQ(input->lastRequestedDevice(), QString()); // the default input
    tester->stop();
}

TEST_F(AudioInputTesterTest, TheLevelRisesAndFallsByItsSmoothingAndThePeakFallsPerTick)
{
    auto tester = make();
    tester->start();
    ASSERT_TRUE(running(*tester));
    // A tone at -9 dBFS (amplitude 0.5) measures as full scale.
    playUntilMeasured(*tester, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(tester->peakLevel(), 1.0f); // a new maximum moves the peak at once
    float level = tester->level();
    tester->tick();
    EXPECT_NEAR(tester->level(), level + 0.4f * (1.0f - level), 1e-5f);
    EXPECT_NEAR(tester->peakLevel(), 1.0f - 0.012f, 1e-5f); // no higher input: it falls

    for (int i = 0; i < 30; ++i)
        tester->tick(); // the level settles at the top
    playUntilMeasured(*tester, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        level = tester->level();
        const float peak = tester->peakLevel();
        tester->tick();
        EXPECT_NEAR(tester->level(), level * (1.0f - 0.15f), 1e-5f);
        EXPECT_NEAR(tester->peakLevel(), std::max(tester->level(), peak - 0.012f), 1e-5f);
    }
    tester->stop();
    EXPECT_EQ(tester->level(), 0.0f);
    EXPECT_EQ(tester->peakLevel(), 0.0f);
    EXPECT_FALSE(tester->isRunning());
}

// A dictation about to start stops the meter, also while its microphone is still opening.
TEST_F(AudioInputTesterTest, TheStopNotificationDuringAStartKeepsTheMicrophoneClosed)
{
    auto tester = make();
    input->holdOpens(true);
    tester->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isOpenWaiting(); }));
    EXPECT_TRUE(tester->isStarting());
    Q_EMIT AppNotificationCenter::shared().stopAudioInputTester();
    input->holdOpens(false);
    QTest::qWait(100);
    EXPECT_FALSE(tester->isRunning());
    EXPECT_FALSE(input->isRunning());

    tester->start();
    ASSERT_TRUE(running(*tester));
    Q_EMIT AppNotificationCenter::shared().stopAudioInputTester();
    EXPECT_FALSE(tester->isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !input->isRunning(); }));
}

TEST_F(AudioInputTesterTest, ANotSupportedStartIsRetriedOnceAndOtherFailuresAreReportedOncePerDay)
{
    const AudioInputStreamError notSupported = AudioInputStreamError::failed(
        QStringLiteral("connect_record_stream"), 19, QStringLiteral("Not supported"));
    auto tester = make();
    input->failStart(notSupported, 1);
    tester->start();
    ASSERT_TRUE(running(*tester)); // the retry ran
    EXPECT_EQ(input->startCount(), 2);
    tester->stop();

    input->failStart(notSupported, 2);
    tester->start();
    QTest::qWait(600);
    EXPECT_FALSE(tester->isRunning());
    EXPECT_EQ(input->startCount(), 4);
    EXPECT_TRUE(defaults->object(QString::fromLatin1(AudioInputTester::startFailureReportKey)).has_value());

    // Another failure: no retry.
    input->failStart(
        AudioInputStreamError::failed(QStringLiteral("connect_record_stream"), 3, QStringLiteral("x")), 1);
    tester->start();
    QTest::qWait(500);
    EXPECT_EQ(input->startCount(), 5);
    EXPECT_FALSE(tester->isRunning());
    EXPECT_FALSE(input->isRunning());
}

TEST_F(AudioInputTesterTest, AStopDuringTheRetryWaitCancelsTheRetry)
{
    auto tester = make();
    input->failStart(
        AudioInputStreamError::failed(QStringLiteral("connect_record_stream"), 19, QStringLiteral("n")), 1);
    tester->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->startCount() == 1; }));
    QTest::qWait(50);
    tester->stop();
    QTest::qWait(500);
    EXPECT_EQ(input->startCount(), 1);
    EXPECT_FALSE(tester->isRunning());
}

} // namespace
} // namespace murmelo
