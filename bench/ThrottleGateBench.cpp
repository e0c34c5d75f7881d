#include "Platform/linux/IniUserDefaults.h"
#include "Support/ThrottleGate.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

// A warm key that stays closed: the cache answers and the store is neither read nor
// written. This is every breadcrumb call between two openings.
void BM_ThrottleGateShouldProceedWarm(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/murmelo-bench-XXXXXX"));
    IniUserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    const QString key = QStringLiteral("Murmelo_Breadcrumb_WindowRequest");
    const QDateTime opened = QDateTime::currentDateTimeUtc();
    ThrottleGate::shouldProceed(key, opened, defaults, 120);
    const QDateTime now = opened.addSecs(30);
    for (auto _ : state)
        benchmark::DoNotOptimize(ThrottleGate::shouldProceed(key, now, defaults, 120));
}
BENCHMARK(BM_ThrottleGateShouldProceedWarm);

void BM_ThrottleGateShouldProceedInMemoryWarm(benchmark::State &state)
{
    const QString key = QStringLiteral("Murmelo_Breadcrumb_MenuBarOpen");
    const QDateTime opened = QDateTime::currentDateTimeUtc();
    ThrottleGate::shouldProceedInMemory(key, opened, 300);
    const QDateTime now = opened.addSecs(30);
    for (auto _ : state)
        benchmark::DoNotOptimize(ThrottleGate::shouldProceedInMemory(key, now, 300));
}
BENCHMARK(BM_ThrottleGateShouldProceedInMemoryWarm);

} // namespace
