#include "CaptureCoordinatorFixture.h"

namespace murmelo {
namespace {

using Kind = CaptureState::Kind;
using CaptureCoordinatorPauseTest = CaptureCoordinatorTest;

TEST_F(CaptureCoordinatorPauseTest, APausedSessionContinuesInANewSegmentWithEverySampleKept)
{
    make();
    ASSERT_TRUE(start());
    const FakeAudioInput::Step before = FakeAudioInput::Step::tone(440, 0.4f, 24000);
    const FakeAudioInput::Step after = FakeAudioInput::Step::tone(660, 0.4f, 12000);
    std::vector<float> expected = input->render(before, 0);
    input->play({before});
    QTest::qWait(100);
    QCoro::waitFor(coordinator->pause());
    EXPECT_EQ(coordinator->state().kind, Kind::paused);
    EXPECT_FALSE(input->isRunning()); // the microphone is closed while paused
    EXPECT_EQ(closedSegments, 1);
    // Audio played while paused reaches nobody.
    EXPECT_EQ(input->play({FakeAudioInput::Step::tone(880, 0.4f, 4800)}), 0);

    ASSERT_TRUE(QCoro::waitFor(coordinator->resume()));
    EXPECT_EQ(coordinator->state().kind, Kind::recording);
    EXPECT_TRUE(input->isRunning());
    const std::vector<float> second = input->render(after, 0);
    expected.insert(expected.end(), second.begin(), second.end());
    input->play({after});
    QTest::qWait(100);
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->wasCleanStop);
    ASSERT_EQ(result->segments.size(), 2);
    EXPECT_EQ(result->segments[0].frames, 24000);
    EXPECT_EQ(result->segments[1].frames, 12000);
    EXPECT_EQ(recordedAudio(*result), expected);
    const auto manifest = SessionStore(root.path()).loadManifest(result->sessionID);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, SessionStatus::complete);
}

// A stop that arrives while a pause or a resume waits is carried out once it has
// returned: its caller gets the result and the microphone ends closed.
TEST_F(CaptureCoordinatorPauseTest, AStopAtEachWaitOfAPauseOrResumeEndsWithAResult)
{
    struct Case {
        const char *name;
        std::function<void(Scene &)> hold; // leaves the coordinator inside the operation
        std::function<void(Scene &)> release;
        bool inputOpensAgain;
    };
    std::shared_ptr<GatedMicrophoneAccess> permission;
    std::optional<QCoro::Task<tl::expected<void, CaptureError>>> resuming;
    const std::vector<Case> cases {
        {"pause, while the input drains", [this](Scene &scene) { scene = enter(Kind::pausing); },
            [](Scene &scene) { scene.openGates(); }, false},
        {"resume, while the permission is asked",
            [&, this](Scene &) {
                permission = std::make_shared<GatedMicrophoneAccess>();
                permission->answer.resolve(true);
                make(CaptureConfig::defaults(), permission);
                EXPECT_TRUE(start());
                recordOneSegmentOfAudio();
                QCoro::waitFor(coordinator->pause());
                permission->hold();
                resuming = coordinator->resume();
                EXPECT_TRUE(QTest::qWaitFor([&] { return permission->asked == 2; }));
            },
            [&](Scene &) { permission->answer.resolve(true); }, false},
        {"resume, while the input starts",
            [&, this](Scene &) {
                make();
                EXPECT_TRUE(start());
                recordOneSegmentOfAudio();
                QCoro::waitFor(coordinator->pause());
                input->holdOpens(true);
                resuming = coordinator->resume();
                EXPECT_TRUE(QTest::qWaitFor([&] { return input->isOpenWaiting(); }));
            },
            [this](Scene &) { input->holdOpens(false); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        resuming.reset();
        c.hold(scene);
        const int opens = input->openCount();
        auto stopping = coordinator->stopSession();
        QTest::qWait(20);
        EXPECT_NE(coordinator->state().kind, Kind::idle);
        c.release(scene);
        const auto result = QCoro::waitFor(std::move(stopping));
        if (resuming) {
            EXPECT_TRUE(QCoro::waitFor(std::move(*resuming)));
        }
        if (scene.pendingPause)
            QCoro::waitFor(std::move(*scene.pendingPause));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->segments.size(), 1);
        EXPECT_EQ(result->segments[0].frames, 4800);
        EXPECT_EQ(coordinator->state().kind, Kind::idle);
        EXPECT_FALSE(input->isRunning());
        if (!c.inputOpensAgain) {
            EXPECT_EQ(input->openCount(), opens);
        }
        const auto manifest = SessionStore(root.path()).loadManifest(result->sessionID);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->status, SessionStatus::complete);
        EXPECT_EQ(manifest->events.last().type, ManifestEvent::EventType::sessionStop);
        coordinator.reset();
    }
}

TEST_F(CaptureCoordinatorPauseTest, AnErrorDuringAPauseIsNotOverwrittenByPaused)
{
    Scene scene = enter(Kind::pausing);
    QCoro::waitFor(
        coordinator->handleWriteError(CaptureError::segmentWriteFailed(QStringLiteral("disk full"))));
    EXPECT_EQ(coordinator->state().kind, Kind::error);
    scene.openGates();
    QCoro::waitFor(std::move(*scene.pendingPause));
    EXPECT_EQ(coordinator->state().kind, Kind::error);
    const auto manifest = SessionStore(root.path()).loadManifest(*coordinator->currentSessionID());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, SessionStatus::error);
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->wasCleanStop);
    EXPECT_FALSE(input->isRunning());
}

TEST_F(CaptureCoordinatorPauseTest, AResumeWithoutPermissionFailsWithoutOpeningTheInput)
{
    make();
    ASSERT_TRUE(start());
    recordOneSegmentOfAudio();
    QCoro::waitFor(coordinator->pause());
    const int opens = input->openCount();
    microphone->setStatus(FakeMicrophoneAccess::Status::denied);
    const auto resumed = QCoro::waitFor(coordinator->resume());
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().kind, CaptureError::Kind::notAuthorized);
    EXPECT_EQ(coordinator->state().kind, Kind::error);
    EXPECT_EQ(input->openCount(), opens);
    EXPECT_FALSE(input->isRunning());
    EXPECT_TRUE(stop());
}

TEST_F(CaptureCoordinatorPauseTest, AResumeWhoseInputFailsToStartEndsInError)
{
    make();
    ASSERT_TRUE(start());
    recordOneSegmentOfAudio();
    QCoro::waitFor(coordinator->pause());
    input->failStart(
        AudioInputStreamError::failed(QStringLiteral("connect_stream"), -3, QStringLiteral("busy")));
    const auto resumed = QCoro::waitFor(coordinator->resume());
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().kind, CaptureError::Kind::engineStartFailed);
    EXPECT_EQ(coordinator->state().kind, Kind::error);
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->segments.size(), 1);
    EXPECT_FALSE(input->isRunning());
}

} // namespace
} // namespace murmelo
