#include "Input/RecordingShortcutMonitor.h"
#include "Platform/fakes/FakeGlobalInputSource.h"
#include "Platform/fakes/FakePermissionHelper.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "Support/Async/ManualClock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

struct MonitorBench {
    explicit MonitorBench(const Hotkey &shortcut)
    {
        SettingsEnvironment environment;
        environment.errorSink = [](const TrackedError &, const char *) {};
        settings = std::make_unique<SettingsManager>(std::make_shared<FakeUserDefaults>(), environment);
        settings->completeStartup();
        settings->setRecordingHotkey(shortcut);
        monitor = std::make_unique<RecordingShortcutMonitor>(RecordingShortcutMonitor::Dependencies {
            *settings, source, std::make_shared<FakePermissionHelper>(), clock, nullptr,
            QProcessEnvironment(), [](const TrackedError &) {}, [](const QString &, const QJsonObject &) {}});
        QObject::connect(monitor.get(), &RecordingShortcutMonitor::action,
            [this](const RecordingShortcutAction &) { ++actions; });
        monitor->restartMonitoring(RestartReason::startMonitoring);
    }
    // Lets cancelled timers finish so nothing piles up between rounds.
    void drain()
    {
        clock.advance(std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
    }

    ManualClock clock;
    FakeGlobalInputSource source;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<RecordingShortcutMonitor> monitor;
    qint64 actions = 0;
};

// Every key the user types passes here while a modifier-only shortcut is watched.
void BM_ShortcutMonitorRawKeyNotAShortcut(benchmark::State &state)
{
    MonitorBench bench(Hotkey::defaultRecordingHotkey());
    GlobalInputEvent down;
    down.type = GlobalInputEvent::Type::keyDown;
    down.keyCode = 0;
    down.rawKeyCode = 38;
    GlobalInputEvent up = down;
    up.type = GlobalInputEvent::Type::keyUp;
    for (auto _ : state) {
        bench.source.send(down);
        bench.source.send(up);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    if (bench.actions != 0)
        state.SkipWithError("a typed key produced an action");
}
BENCHMARK(BM_ShortcutMonitorRawKeyNotAShortcut);

// A hot-key press and its release, each to its actions (pressBegan and holdBegan,
// then tap), including the hold timer set and cancelled.
void BM_ShortcutMonitorHotKeyToAction(benchmark::State &state)
{
    MonitorBench bench(Hotkey::appStoreRecordingHotkey());
    qint64 rounds = 0;
    for (auto _ : state) {
        bench.source.hotKey(RecordingShortcutMonitor::recordingHotKeyId, true);
        bench.source.hotKey(RecordingShortcutMonitor::recordingHotKeyId, false);
        if (++rounds % 256 == 0) {
            state.PauseTiming();
            bench.drain();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
    if (bench.actions != rounds * 3)
        state.SkipWithError("unexpected action count");
}
BENCHMARK(BM_ShortcutMonitorHotKeyToAction);

} // namespace
