// The settings load runs on the start-up path, before the first window.

#include "Platform/fakes/FakeUserDefaults.h"
#include "Platform/linux/IniUserDefaults.h"
#include "Settings/SettingsManager.h"

#include "../tests/Settings/SettingsSampleValues.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

// A settings file with a stored value for every setting.
QString populatedSettingsFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("populated.ini"));
    auto defaults = std::make_shared<IniUserDefaults>(path);
    SettingsManager settings(defaults);
    samples::assignSamples(settings);
    defaults->sync();
    return path;
}

// A fresh copy of the file for every run, so the file is read and parsed each time.
void BM_SettingsLoadFromPopulatedFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = populatedSettingsFile(dir);
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("copy-%1.ini").arg(++copy));
        QFile::copy(source, path);
        state.ResumeTiming();
        auto settings = std::make_unique<SettingsManager>(std::make_shared<IniUserDefaults>(path));
        benchmark::DoNotOptimize(settings->didFinishBootstrapping());
        // Writing the file back happens later, off the start-up path.
        state.PauseTiming();
        settings.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsLoadFromPopulatedFile)->Unit(benchmark::kMillisecond);

// The load alone, over a populated store in memory.
void BM_SettingsLoadFromMemory(benchmark::State &state)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    {
        SettingsManager settings(defaults);
        samples::assignSamples(settings);
    }
    for (auto _ : state) {
        SettingsManager settings(defaults);
        benchmark::DoNotOptimize(settings.didFinishBootstrapping());
        state.PauseTiming();
        defaults->clearWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsLoadFromMemory)->Unit(benchmark::kMillisecond);

} // namespace
