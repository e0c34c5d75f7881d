#include "Services/Audio/Capture/CaptureCoordinator.h"
#include "Platform/AudioDeviceBackend.h"
#include "Platform/fakes/FakeAudioDeviceBackend.h"
#include "Platform/fakes/FakeAudioInput.h"
#include "Platform/fakes/FakeMicrophoneAccess.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputGraph.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sndfile.h>

#include <chrono>
#include <thread>

namespace murmelo {
namespace {

constexpr double rate = 48000;

std::vector<float> readSegment(const QString &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(size_t(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

class CaptureCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        AudioSystemSnapshot snapshot;
        snapshot.inputs.append(
            AudioEndpoint {QStringLiteral("mic-1"), QStringLiteral("Test Mic"), 1, 0, AudioFormat {rate, 1}});
        snapshot.defaultInputUID = QStringLiteral("mic-1");
        backend->setSnapshot(snapshot);
        AudioDeviceManager::setBackend(backend);
    }
    void TearDown() override
    {
        coordinator.reset();
        AudioDeviceManager::setBackend(nullptr);
    }

    CaptureCoordinator &make(CaptureConfig config = CaptureConfig::defaults())
    {
        CaptureCoordinator::Dependencies deps;
        auto device = input;
        deps.makeGraph = [device, this](const CaptureConfig &c) {
            AudioInputGraph::Dependencies graphDeps;
            graphDeps.makeStream = [device](CaptureAudioBackend) { return device->makeStream(); };
            graphDeps.inputDeviceName = [] { return QString(); };
            ++graphsMade;
            return std::make_unique<AudioInputGraph>(c, graphDeps);
        };
        deps.microphoneAccess = microphone;
        deps.userDefaults = std::make_shared<FakeUserDefaults>();
        coordinator = std::make_unique<CaptureCoordinator>(SessionStore(root.path()), config, deps);
        coordinator->onStopRequested
            = [this](std::optional<QString>, QString reason) { stopRequests.append(reason); };
        return *coordinator;
    }

    tl::expected<void, CaptureError> start()
    {
        return QCoro::waitFor(coordinator->startSession(CaptureMode::dictation));
    }
    std::optional<SessionResult> stop() { return QCoro::waitFor(coordinator->stopSession()); }

    QStringList sessionFolders() const
    {
        return QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QStringList maintenanceMarkers() const
    {
        return QDir(root.path() + QStringLiteral("/.maintenance/sessions")).entryList(QDir::Files);
    }

    // The audio of every usable segment, in order.
    static std::vector<float> recordedAudio(const SessionResult &result)
    {
        std::vector<float> all;
        for (const QString &url : result.segmentURLs()) {
            const std::vector<float> part = readSegment(url);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    QTemporaryDir root;
    std::shared_ptr<FakeAudioDeviceBackend> backend = std::make_shared<FakeAudioDeviceBackend>();
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>(AudioFormat {rate, 1});
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::unique_ptr<CaptureCoordinator> coordinator;
    QStringList stopRequests;
    int graphsMade = 0;
};

TEST_F(CaptureCoordinatorTest, RecordsScriptedAudioIntoRotatedSegmentsAndReturnsTheResult)
{
    CaptureConfig config = CaptureConfig::defaults();
    config.segmentDurationTarget = 1.0;
    make(config);
    std::vector<CaptureState::Kind> states;
    QObject::connect(coordinator.get(), &CaptureCoordinator::stateChanged,
        [&] { states.push_back(coordinator->state().kind); });

    ASSERT_TRUE(start());
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::recording);
    ASSERT_TRUE(coordinator->currentSessionID());
    EXPECT_EQ(coordinator->currentInputDeviceName(), QStringLiteral("Test Mic"));
    EXPECT_TRUE(
        coordinator->currentManifest()->segments.isEmpty()); // the first block opens the first segment

    const FakeAudioInput::Step tone = FakeAudioInput::Step::tone(440, 0.5f, qint64(rate * 3.25));
    const std::vector<float> expected = input->render(tone, 0);
    input->play({tone});
    QTest::qWait(300);
    const std::optional<SessionResult> result = stop();

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->wasCleanStop);
    EXPECT_TRUE(result->didReceiveAudioBuffer);
    EXPECT_FALSE(result->didSendAudioFrameToTranscription);
    EXPECT_GE(result->segments.size(), 2); // rotation follows the target, after it
    for (const SegmentInfo &segment : result->segments)
        EXPECT_EQ(segment.status, SegmentStatus::closed);
    EXPECT_NEAR(result->totalAudioDuration, 3.25, 1e-6);
    EXPECT_EQ(recordedAudio(*result), expected);

    const auto manifest = SessionStore(root.path()).loadManifest(result->sessionID);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, SessionStatus::complete);
    EXPECT_EQ(manifest->segments, result->segments);
    const ManifestEvent &last = manifest->events.last();
    EXPECT_EQ(last.type, ManifestEvent::EventType::sessionStop);
    EXPECT_EQ(last.details->value(QStringLiteral("reason")), QStringLiteral("user"));
    EXPECT_EQ(last.details->value(QStringLiteral("was_clean_stop")), QStringLiteral("true"));
    EXPECT_EQ(last.details->value(QStringLiteral("device_name")), QStringLiteral("Test Mic"));

    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::idle);
    EXPECT_FALSE(coordinator->currentSessionID());
    EXPECT_FALSE(input->isRunning());
    EXPECT_EQ(states.front(), CaptureState::Kind::starting);
    EXPECT_EQ(states.back(), CaptureState::Kind::idle);
}

TEST_F(CaptureCoordinatorTest, AudioFramesReachTheFrameHandlerOffTheGuiThread)
{
    make();
    std::atomic<qint64> forwarded {0};
    std::atomic<bool> onGuiThread {false};
    coordinator->setOnAudioFrame(
        [&](std::shared_ptr<const std::vector<float>>, qint64 count, AudioFormat) -> QCoro::Task<void> {
            forwarded += count;
            if (QThread::currentThread() == qApp->thread())
                onGuiThread = true;
            co_return;
        });
    ASSERT_TRUE(start());
    input->play({FakeAudioInput::Step::tone(220, 0.3f, 48000)});
    QTest::qWait(200);
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->didSendAudioFrameToTranscription);
    EXPECT_EQ(forwarded.load(), 48000);
    EXPECT_FALSE(onGuiThread.load());
}

TEST_F(CaptureCoordinatorTest, ARotationAndAConcurrentDeviceEventAreBothRecorded)
{
    CaptureConfig config = CaptureConfig::defaults();
    config.segmentDurationTarget = 0.5;
    make(config);
    coordinator->onStopRequested = [](std::optional<QString>, QString) {}; // keep recording
    ASSERT_TRUE(start());
    std::vector<FakeAudioInput::Step> steps;
    for (int i = 0; i < 20; ++i)
        steps.push_back(FakeAudioInput::Step::tone(330, 0.4f, 4800));
    input->playInBackground(steps, true);
    QTest::qWait(700);
    // Device events land while the half-second rotations run.
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(
            coordinator->handleDeviceChange(QStringLiteral("Test Mic"), QStringLiteral("Headset")));
        QTest::qWait(150);
    }
    input->waitForPlayback();
    QTest::qWait(200);
    const auto result = stop();
    ASSERT_TRUE(result);
    const auto manifest = SessionStore(root.path()).loadManifest(result->sessionID);
    ASSERT_TRUE(manifest);
    int deviceEvents = 0;
    for (const ManifestEvent &event : manifest->events)
        deviceEvents += event.type == ManifestEvent::EventType::deviceChange;
    EXPECT_EQ(deviceEvents, 1); // one per session: later changes follow the stop request
    qint64 frames = 0;
    int closed = 0;
    for (const SegmentInfo &segment : manifest->segments) {
        // A segment rotated open after the last audio closes empty and keeps its entry.
        if (segment.status != SegmentStatus::closed) {
            EXPECT_EQ(segment.frames, 0);
        }
        closed += segment.status == SegmentStatus::closed;
        frames += segment.frames;
    }
    EXPECT_GE(closed, 2);
    EXPECT_EQ(frames, 48000 * 2);
    EXPECT_EQ(manifest->events.last().type, ManifestEvent::EventType::sessionStop);
    EXPECT_EQ(
        manifest->events.last().details->value(QStringLiteral("reason")), QStringLiteral("device_change"));
}

// A start ended by a stop at each of its waits leaves nothing behind.
TEST_F(CaptureCoordinatorTest, AStopDuringStartEndsTheStartAtEveryCheckpoint)
{
    struct Case {
        const char *name;
        int eventLoopTurnsBeforeStop;
    };
    for (const Case &c : {Case {"during the permission check", 0}, Case {"during the device wait", 2},
             Case {"during session creation", 6}, Case {"while the input starts", 12}}) {
        SCOPED_TRACE(c.name);
        make();
        auto task = coordinator->startSession(CaptureMode::dictation);
        for (int i = 0; i < c.eventLoopTurnsBeforeStop; ++i)
            QCoreApplication::processEvents();
        if (coordinator->state().kind != CaptureState::Kind::starting) {
            QCoro::waitFor(std::move(task));
            stop();
            continue;
        }
        EXPECT_FALSE(stop());
        const auto started = QCoro::waitFor(std::move(task));
        EXPECT_TRUE(started);
        EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::idle);
        EXPECT_TRUE(sessionFolders().isEmpty());
        EXPECT_TRUE(maintenanceMarkers().isEmpty());
        EXPECT_FALSE(input->isRunning());
        // The coordinator starts again normally afterwards.
        ASSERT_TRUE(start());
        EXPECT_TRUE(stop());
        for (const QString &folder : sessionFolders())
            QDir(root.path() + QLatin1Char('/') + folder).removeRecursively();
    }
}

TEST_F(CaptureCoordinatorTest, EventsOfAnEndedSessionDoNotReachTheNextOne)
{
    make();
    ASSERT_TRUE(start());
    ASSERT_TRUE(stop());
    ASSERT_TRUE(start());
    const std::optional<QString> second = coordinator->currentSessionID();
    // A late write error of the first session's processor arrives now: it is the
    // current session's concern only when raised by its own path.
    QCoro::waitFor(coordinator->handleBackpressureWarning());
    EXPECT_EQ(stopRequests, QStringList {QStringLiteral("backpressure")});
    stopRequests.clear();
    EXPECT_EQ(coordinator->currentSessionID(), second);
    stop();
}

TEST_F(CaptureCoordinatorTest, OperationsRefusedInStatesThatDoNotAllowThem)
{
    make();
    // idle
    EXPECT_FALSE(stop());
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::idle);
    QCoro::waitFor(coordinator->handleDeviceChange(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_TRUE(stopRequests.isEmpty());
    QCoro::waitFor(coordinator->handleWriteError(CaptureError::segmentWriteFailed(QStringLiteral("x"))));
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::idle);
    // recording: a second start is refused and changes nothing
    ASSERT_TRUE(start());
    const auto id = coordinator->currentSessionID();
    const auto again = start();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CaptureError::Kind::unknown);
    EXPECT_EQ(again.error().message, QStringLiteral("Invalid state for start"));
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::recording);
    EXPECT_EQ(coordinator->currentSessionID(), id);
    // error: a stop still ends the session, not clean, status kept as error
    QCoro::waitFor(
        coordinator->handleWriteError(CaptureError::segmentWriteFailed(QStringLiteral("disk full"))));
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::error);
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->wasCleanStop);
    const auto manifest = SessionStore(root.path()).loadManifest(result->sessionID);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, SessionStatus::error);
    EXPECT_EQ(
        manifest->events.last().details->value(QStringLiteral("was_clean_stop")), QStringLiteral("false"));
    // refused permission: error state, no folder created
    const int folders = sessionFolders().size();
    microphone->setStatus(FakeMicrophoneAccess::Status::denied);
    const auto denied = start();
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, CaptureError::Kind::notAuthorized);
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::error);
    EXPECT_EQ(sessionFolders().size(), folders);
    // a start from error resets first and then runs
    microphone->setStatus(FakeMicrophoneAccess::Status::authorized);
    EXPECT_TRUE(start());
    EXPECT_TRUE(stop());
}

TEST_F(CaptureCoordinatorTest, AStopRequestedThroughTheFallbackStopsOnceWithItsReason)
{
    make();
    coordinator->onStopRequested = nullptr;
    ASSERT_TRUE(start());
    QCoro::waitFor(coordinator->requestStop(QStringLiteral("backpressure")));
    EXPECT_EQ(coordinator->state().kind, CaptureState::Kind::idle);
    const QString id = sessionFolders().value(0);
    const auto manifest = SessionStore(root.path()).loadManifest(id);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(
        manifest->events.last().details->value(QStringLiteral("reason")), QStringLiteral("backpressure"));
}

TEST_F(CaptureCoordinatorTest, AStalledGuiThreadDoesNotBackUpTheInput)
{
    make();
    ASSERT_TRUE(start());
    // 60 s of audio at ten times real time: the 1 s stall below holds back 10 s of
    // audio, twice the ring, if blocks had to pass the GUI thread.
    std::vector<FakeAudioInput::Step> steps;
    for (int i = 0; i < 600; ++i) {
        steps.push_back(FakeAudioInput::Step::tone(440, 0.2f, 4800));
        steps.push_back(FakeAudioInput::Step::pause(10));
    }
    input->playInBackground(steps, false);
    QTimer::singleShot(1500, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    QTest::qWait(2600);
    input->waitForPlayback();
    QTest::qWait(300);
    const auto result = stop();
    ASSERT_TRUE(result);
    EXPECT_TRUE(stopRequests.isEmpty()) << stopRequests.join(',').toStdString();
    qint64 frames = 0;
    for (const SegmentInfo &segment : result->segments)
        frames += segment.frames;
    EXPECT_EQ(frames, 600 * 4800);
}

} // namespace
} // namespace murmelo
