// The recording overlay: one drag step, one placement, and a minute of recording with
// the level at 30 Hz (CPU share of the process and the longest GUI-thread stall).
// Offscreen by default; run with QT_QPA_PLATFORM=xcb and DISPLAY set for X11 figures.

#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "UI/Overlay/FakeStatusOverlayDictation.h"
#include "UI/Overlay/StatusOverlayController.h"
#include "UI/Overlay/StatusOverlayPanel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace {

using namespace murmelo;

struct OverlayRig {
    OverlayRig()
        : settings(std::make_shared<FakeUserDefaults>())
    {
        settings.setShowRecordingOverlayOnAllScreens(false);
        settings.setUgcCreatorOverlayScaleEnabled(false);
        StatusOverlayController::Dependencies deps;
        deps.settings = &settings;
        deps.pointerLocation = [this] { return pointer; };
        controller = std::make_unique<StatusOverlayController>(deps);
        dictation.setState(TranscriptionState::Kind::recording);
        dictation.setRecording(true);
    }

    QScreen *screen() const { return QGuiApplication::primaryScreen(); }

    SettingsManager settings;
    QPoint pointer {400, 700};
    FakeStatusOverlayDictation dictation;
    std::unique_ptr<StatusOverlayController> controller;
};

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One pointer step of a drag, with the window move and repaint it causes.
void BM_StatusOverlayDragUpdate(benchmark::State &state)
{
    OverlayRig rig;
    rig.controller->show(&rig.dictation);
    QCoreApplication::processEvents();
    rig.controller->beginDrag(rig.screen());
    int step = 0;
    for (auto _ : state) {
        ++step;
        rig.pointer = QPoint(400 + step % 200, 700 - step % 150);
        rig.controller->updateDrag(rig.screen(), {});
        QCoreApplication::processEvents();
    }
    rig.controller->cancelActiveDrag(QStringLiteral("benchmark"), false, false);
}
BENCHMARK(BM_StatusOverlayDragUpdate)->Unit(benchmark::kMicrosecond);

void BM_StatusOverlayApplyPlacement(benchmark::State &state)
{
    OverlayRig rig;
    rig.controller->show(&rig.dictation);
    QCoreApplication::processEvents();
    StatusOverlayPanel *panel = rig.controller->panelFor(rig.screen());
    for (auto _ : state)
        rig.controller->applyPlacement(
            *panel, rig.screen(), StatusOverlayClampReportingReason::steadyStateUpdate);
}
BENCHMARK(BM_StatusOverlayApplyPlacement)->Unit(benchmark::kMicrosecond);

// Runs the event loop for MURMELO_OVERLAY_BENCH_SECONDS (60 by default) with the overlay
// shown while recording (argument 1) or hidden (argument 0), feeding levels at 30 Hz.
// Counters: cpu_percent of one core for the whole process, max_stall_ms (the longest
// lateness of the 30 Hz timer: a GUI-thread stall).
void BM_StatusOverlayRecordingMinute(benchmark::State &state)
{
    const bool shown = state.range(0) == 1;
    const int seconds = qEnvironmentVariableIntValue("MURMELO_OVERLAY_BENCH_SECONDS") > 0
        ? qEnvironmentVariableIntValue("MURMELO_OVERLAY_BENCH_SECONDS")
        : 60;
    OverlayRig rig;
    if (shown)
        rig.controller->showRecordingIntent(&rig.dictation);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QEventLoop loop;
        QTimer levels;
        levels.setTimerType(Qt::PreciseTimer);
        levels.setInterval(33);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 maxLateness = 0;
        int ticks = 0;
        QObject::connect(&levels, &QTimer::timeout, [&] {
            const qint64 nowNs = clock.nsecsElapsed();
            if (last != 0)
                maxLateness = std::max(maxLateness, nowNs - last - qint64(33'000'000));
            last = nowNs;
            ++ticks;
            if (shown)
                rig.dictation.setLevel(0.5 + 0.4 * std::sin(ticks * 0.3));
        });
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpuStart = processCpuSeconds();
        clock.start();
        levels.start();
        loop.exec();
        levels.stop();
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        const double cpu = processCpuSeconds() - cpuStart;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["max_stall_ms"] = double(maxLateness) / 1e6;
        state.counters["level_ticks"] = ticks;
    }
    rig.controller->hide();
}
BENCHMARK(BM_StatusOverlayRecordingMinute)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
