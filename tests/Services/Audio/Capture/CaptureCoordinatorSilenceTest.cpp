#include "CaptureCoordinatorFixture.h"

#include "Support/Async/ManualClock.h"

namespace murmelo {
namespace {

using Kind = CaptureState::Kind;

class CaptureCoordinatorSilenceTest : public CaptureCoordinatorTest {
protected:
    // A quick watchdog and a short warm-up, so the windows pass within a test.
    static CaptureConfig quickSilence()
    {
        CaptureConfig config = CaptureConfig::defaults();
        config.silenceWarningWarmupSeconds = 0.8;
        config.silenceTimeoutSeconds = 0.5;
        config.silenceMinBufferCount = 2;
        return config;
    }
    void collectWarnings()
    {
        coordinator->onCaptureWarning
            = [this](std::optional<QString>, CaptureIssue issue) { warnings.append(issue); };
    }
    static std::vector<FakeAudioInput::Step> realTime(FakeAudioInput::Step step, int count)
    {
        return std::vector<FakeAudioInput::Step>(size_t(count), step);
    }

    QList<CaptureIssue> warnings;
};

TEST_F(CaptureCoordinatorSilenceTest, AnInputSilentFromTheFirstBufferIsReportedAfterTheWarmUp)
{
    CategoryLog log(QStringLiteral("audio"));
    FakeSystemLog systemLog;
    Logger::setRoutingForTesting({&log, &systemLog, nullptr});
    make(quickSilence());
    collectWarnings();
    ASSERT_TRUE(start());
    input->playInBackground(realTime(FakeAudioInput::Step::silence(4800), 25), true);
    const bool reported = QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 4000);
    input->waitForPlayback();
    stop();
    Logger::setRoutingForTesting({});
    ASSERT_TRUE(reported);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].code, CaptureIssueCode::captureInputSilent);
    EXPECT_EQ(warnings[0].title, QStringLiteral("No microphone audio detected"));
    EXPECT_EQ(warnings[0].subtitle, QStringLiteral("Check your input device if you were speaking."));
    EXPECT_EQ(warnings[0].primaryAction, CaptureIssuePrimaryAction::exportDiagnostics);
    EXPECT_FALSE(log.lines().filter(QStringLiteral("Silence detected during warmup; ignoring")).isEmpty());
}

TEST_F(CaptureCoordinatorSilenceTest, SilenceInTheWarmUpFollowedBySoundIsNotReported)
{
    make(quickSilence());
    collectWarnings();
    ASSERT_TRUE(start());
    std::vector<FakeAudioInput::Step> steps = realTime(FakeAudioInput::Step::silence(4800), 5);
    for (int i = 0; i < 20; ++i)
        steps.push_back(FakeAudioInput::Step::tone(300, 0.3f, 4800));
    input->playInBackground(steps, true);
    // Spin the event loop while the sound plays; the session ends with it.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 2300));
    input->waitForPlayback();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(coordinator->state().kind, Kind::recording);
    EXPECT_TRUE(stop());
}

TEST_F(CaptureCoordinatorSilenceTest, TheDecisionFollowsPermissionThenWindowsThenRealSilence)
{
    ManualClock clock;
    const SilenceMetrics metrics {12, 12, 100.0, std::nullopt, false};
    {
        SCOPED_TRACE("inside the warm-up: set aside");
        make(CaptureConfig::defaults(), nullptr, &clock);
        collectWarnings();
        ASSERT_TRUE(start());
        clock.advance(std::chrono::milliseconds(2999));
        QCoro::waitFor(coordinator->handleSilenceDetected(metrics));
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_EQ(coordinator->state().kind, Kind::recording);
        clock.advance(std::chrono::milliseconds(1));
        CategoryLog log(QStringLiteral("audio"));
        FakeSystemLog systemLog;
        Logger::setRoutingForTesting({&log, &systemLog, nullptr});
        QCoro::waitFor(coordinator->handleSilenceDetected(metrics));
        Logger::setRoutingForTesting({});
        EXPECT_EQ(warnings.size(), 1);
        EXPECT_EQ(log.lines().filter(QStringLiteral("Silence detected (")),
            QStringList {QStringLiteral("Silence detected (silent=12/12 100.0%)")});
        EXPECT_TRUE(stop());
    }
    {
        SCOPED_TRACE("permission lost: error even in the warm-up");
        warnings.clear();
        make(CaptureConfig::defaults(), nullptr, &clock);
        collectWarnings();
        ASSERT_TRUE(start());
        microphone->setStatus(FakeMicrophoneAccess::Status::denied);
        QCoro::waitFor(coordinator->handleSilenceDetected(metrics));
        ASSERT_EQ(coordinator->state().kind, Kind::error);
        EXPECT_EQ(coordinator->state().error->kind, CaptureError::Kind::notAuthorized);
        EXPECT_TRUE(warnings.isEmpty());
        microphone->setStatus(FakeMicrophoneAccess::Status::authorized);
        EXPECT_TRUE(stop());
    }
    {
        SCOPED_TRACE("paused: nothing at all");
        warnings.clear();
        make(CaptureConfig::defaults(), nullptr, &clock);
        collectWarnings();
        ASSERT_TRUE(start());
        clock.advance(std::chrono::seconds(5));
        QCoro::waitFor(coordinator->pause());
        QCoro::waitFor(coordinator->handleSilenceDetected(metrics));
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_EQ(coordinator->state().kind, Kind::paused);
        EXPECT_TRUE(stop());
    }
}

} // namespace
} // namespace murmelo
