// The application shell: a window request while the main window is open, and a
// clipboard toast enqueued onto an idle queue (it builds its content and shows at once).
// Offscreen by default; run with QT_QPA_PLATFORM=xcb and DISPLAY set for X11 figures.

#include "Settings/SettingsManager.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/Toasts/ClipboardToastController.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/MainWindowController.h"
#include "UI/Windows/WindowRouter.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace murmelo;

void BM_WindowRouterHandleWindowRequest(benchmark::State &state)
{
    SettingsManager::shared().setOnboardingComplete(true);
    MainNavigation navigation;
    MainWindowController controller {nullptr, &navigation};
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    WindowRouter::reset();
    // Each request a little over the repeat interval after the last, so none is dropped.
    WindowRouter::setClock([&now] { return now; });
    WindowRouter::setShell({&controller, nullptr, nullptr, nullptr, nullptr});
    WindowRouter::openMainWindow(navigation);
    QCoreApplication::processEvents();
    const QString requests[]
        = {QStringLiteral("main"), QStringLiteral("stats"), QStringLiteral("dictionary")};
    qsizetype next = 0;
    for (auto _ : state) {
        now = now.addMSecs(WindowRouter::repeatIntervalMs + 1);
        WindowRouter::handleWindowRequest(requests[next++ % 3], &navigation);
    }
    controller.closeWindow();
    WindowRouter::setShell({});
    WindowRouter::setClock([] { return QDateTime::currentDateTimeUtc(); });
    WindowRouter::reset();
    SettingsManager::shared().setOnboardingComplete(false);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_WindowRouterHandleWindowRequest)->Unit(benchmark::kMicrosecond);

void BM_ClipboardToastEnqueueOnIdleQueue(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<ClipboardToastController>();
        state.ResumeTiming();
        controller->enqueue(QStringLiteral("Copied to clipboard"), QStringLiteral("Paste with Ctrl+V"));
        state.PauseTiming();
        controller.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClipboardToastEnqueueOnIdleQueue)->Unit(benchmark::kMicrosecond);

} // namespace
