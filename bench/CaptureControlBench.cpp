// Pausing, resuming and rebuilding a capture session on the fake input: the time
// from pause() to paused and from resume() to recording, and the longest stretch
// the GUI thread is kept from its event loop by a pause, a resume, a device rebuild
// or a tap repair (aim: at most 16 ms). Also the input test meter's level work per
// 512-frame buffer (aim: under 1 % of the buffer's 10.7 ms).
#include "Platform/AudioDeviceBackend.h"
#include "Platform/fakes/FakeAudioDeviceBackend.h"
#include "Platform/fakes/FakeAudioInput.h"
#include "Platform/fakes/FakeMicrophoneAccess.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Services/Audio/AudioInputTester.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace murmelo;
using Clock = std::chrono::steady_clock;

AudioSystemSnapshot inputs(const QString &defaultUID)
{
    AudioSystemSnapshot snapshot;
    for (const QString &uid : {QStringLiteral("mic-1"), QStringLiteral("mic-2")})
        snapshot.inputs.append(AudioEndpoint {uid, uid, 1, 0, AudioFormat {48000, 1}});
    snapshot.defaultInputUID = defaultUID;
    return snapshot;
}

struct Session {
    QTemporaryDir root;
    std::shared_ptr<FakeAudioDeviceBackend> backend = std::make_shared<FakeAudioDeviceBackend>();
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>(AudioFormat {48000, 1});
    std::unique_ptr<CaptureCoordinator> coordinator;

    Session()
    {
        backend->setSnapshot(inputs(QStringLiteral("mic-1")));
        AudioDeviceManager::setBackend(backend);
        CaptureCoordinator::Dependencies deps;
        auto device = input;
        deps.makeGraph = [device](const CaptureConfig &c) {
            AudioInputGraph::Dependencies graphDeps;
            graphDeps.makeStream = [device](CaptureAudioBackend) { return device->makeStream(); };
            graphDeps.inputDeviceName = [] { return QString(); };
            return std::make_unique<AudioInputGraph>(c, graphDeps);
        };
        deps.microphoneAccess = std::make_shared<FakeMicrophoneAccess>();
        deps.userDefaults = std::make_shared<FakeUserDefaults>();
        coordinator = std::make_unique<CaptureCoordinator>(
            SessionStore(root.path()), CaptureConfig::defaults(), deps);
        coordinator->onStopRequested = [](std::optional<QString>, QString) {};
    }
    ~Session()
    {
        coordinator.reset();
        AudioDeviceManager::setBackend(nullptr);
    }
    void recordOneSecond() { input->play({FakeAudioInput::Step::tone(440, 0.3f, 48000)}); }
};

// The longest gap between two turns of the GUI thread's event loop while it runs.
class GuiStallProbe {
public:
    GuiStallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
    }
    void begin()
    {
        m_last = Clock::now();
        m_timer.start(1);
    }
    void end()
    {
        m_longest
            = std::max(m_longest, std::chrono::duration<double, std::milli>(Clock::now() - m_last).count());
        m_timer.stop();
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

template <typename Operation> double timed(Operation operation)
{
    const auto began = Clock::now();
    operation();
    return std::chrono::duration<double>(Clock::now() - began).count();
}

void BM_CapturePauseToPaused(benchmark::State &state)
{
    Session session;
    QCoro::waitFor(session.coordinator->startSession(CaptureMode::dictation));
    GuiStallProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        session.recordOneSecond();
        state.ResumeTiming();
        probe.begin();
        state.SetIterationTime(timed([&] { QCoro::waitFor(session.coordinator->pause()); }));
        probe.end();
        state.PauseTiming();
        QCoro::waitFor(session.coordinator->resume());
        state.ResumeTiming();
    }
    state.counters["max_gui_block_ms"] = probe.longestMs();
    QCoro::waitFor(session.coordinator->stopSession());
}
BENCHMARK(BM_CapturePauseToPaused)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CaptureResumeToRecording(benchmark::State &state)
{
    Session session;
    QCoro::waitFor(session.coordinator->startSession(CaptureMode::dictation));
    GuiStallProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        session.recordOneSecond();
        QCoro::waitFor(session.coordinator->pause());
        state.ResumeTiming();
        probe.begin();
        state.SetIterationTime(timed([&] { QCoro::waitFor(session.coordinator->resume()); }));
        probe.end();
    }
    state.counters["max_gui_block_ms"] = probe.longestMs();
    QCoro::waitFor(session.coordinator->stopSession());
}
BENCHMARK(BM_CaptureResumeToRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Within the session's limit of three rebuilds; a new session every three.
void BM_CaptureDeviceRebuild(benchmark::State &state)
{
    Session session;
    GuiStallProbe probe;
    int rebuilds = CaptureCoordinator::maxDeviceReconfigurations;
    int next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (rebuilds == CaptureCoordinator::maxDeviceReconfigurations) {
            if (!session.coordinator->state().isIdle())
                QCoro::waitFor(session.coordinator->stopSession());
            QCoro::waitFor(session.coordinator->startSession(CaptureMode::dictation));
            rebuilds = 0;
        }
        session.recordOneSecond();
        next = 3 - next;
        session.backend->setSnapshot(inputs(QStringLiteral("mic-%1").arg(next)));
        state.ResumeTiming();
        probe.begin();
        state.SetIterationTime(
            timed([&] { QCoro::waitFor(session.coordinator->handleConfigurationChange()); }));
        probe.end();
        ++rebuilds;
    }
    state.counters["max_gui_block_ms"] = probe.longestMs();
    QCoro::waitFor(session.coordinator->stopSession());
}
BENCHMARK(BM_CaptureDeviceRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

// Two repairs per ten seconds are allowed; a new session every two.
void BM_CaptureTapRepair(benchmark::State &state)
{
    Session session;
    GuiStallProbe probe;
    int repairs = 2;
    for (auto _ : state) {
        state.PauseTiming();
        if (repairs == 2) {
            if (!session.coordinator->state().isIdle())
                QCoro::waitFor(session.coordinator->stopSession());
            QCoro::waitFor(session.coordinator->startSession(CaptureMode::dictation));
            repairs = 0;
        }
        session.recordOneSecond();
        state.ResumeTiming();
        probe.begin();
        state.SetIterationTime(timed(
            [&] { QCoro::waitFor(session.coordinator->requestTapRepair(QStringLiteral("tap_stalled"))); }));
        probe.end();
        ++repairs;
    }
    state.counters["max_gui_block_ms"] = probe.longestMs();
    QCoro::waitFor(session.coordinator->stopSession());
}
BENCHMARK(BM_CaptureTapRepair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

// The meter's work on one 512-frame stereo buffer: its level and the dBFS mapping.
void BM_InputTesterLevelPer512Frames(benchmark::State &state)
{
    std::vector<float> frames(512 * 2);
    for (size_t i = 0; i < 512; ++i)
        frames[2 * i] = frames[2 * i + 1] = 0.3f * float(std::sin(double(i) * 0.0576));
    const auto began = Clock::now();
    for (auto _ : state) {
        const float level
            = AudioInputTester::normalizedLevel(AudioInputTester::rmsLevel(frames.data(), 512, 2));
        benchmark::DoNotOptimize(level);
    }
    const double perBuffer
        = std::chrono::duration<double>(Clock::now() - began).count() / double(state.iterations());
    state.counters["share_of_buffer_pct"] = perBuffer / (512.0 / 48000.0) * 100.0;
}
BENCHMARK(BM_InputTesterLevelPer512Frames);

} // namespace
