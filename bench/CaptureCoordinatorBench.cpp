// A capture session on a ready fake input: the time from startSession() to
// recording, and from stopSession() to its SessionResult with one second of audio
// to close. Start aims under 500 ms; stop under the drain time-out plus 200 ms.
#include "Platform/AudioDeviceBackend.h"
#include "Platform/fakes/FakeAudioDeviceBackend.h"
#include "Platform/fakes/FakeAudioInput.h"
#include "Platform/fakes/FakeMicrophoneAccess.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace {

using namespace murmelo;

struct Session {
    QTemporaryDir root;
    std::shared_ptr<FakeAudioDeviceBackend> backend = std::make_shared<FakeAudioDeviceBackend>();
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>(AudioFormat {48000, 1});
    std::unique_ptr<CaptureCoordinator> coordinator;

    Session()
    {
        AudioSystemSnapshot snapshot;
        snapshot.inputs.append(AudioEndpoint {
            QStringLiteral("mic-1"), QStringLiteral("Bench Mic"), 1, 0, AudioFormat {48000, 1}});
        snapshot.defaultInputUID = QStringLiteral("mic-1");
        backend->setSnapshot(snapshot);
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
    }
    ~Session()
    {
        coordinator.reset();
        AudioDeviceManager::setBackend(nullptr);
    }
};

void BM_CaptureStartToRecording(benchmark::State &state)
{
    Session session;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        auto started = QCoro::waitFor(session.coordinator->startSession(CaptureMode::dictation));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        benchmark::DoNotOptimize(started);
        state.PauseTiming();
        QCoro::waitFor(session.coordinator->stopSession());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureStartToRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CaptureStopToResult(benchmark::State &state)
{
    Session session;
    for (auto _ : state) {
        state.PauseTiming();
        QCoro::waitFor(session.coordinator->startSession(CaptureMode::dictation));
        session.input->play({FakeAudioInput::Step::tone(440, 0.3f, 48000)});
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        auto result = QCoro::waitFor(session.coordinator->stopSession());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CaptureStopToResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
