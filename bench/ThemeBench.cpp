#include "UI/Kit/MurmeloTheme.h"

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

void BM_ThemeConstruction(benchmark::State &state)
{
    const auto mode = state.range(0) == 0 ? MurmeloTheme::Mode::light : MurmeloTheme::Mode::dark;
    for (auto _ : state) {
        MurmeloTheme theme(mode);
        benchmark::DoNotOptimize(theme);
    }
}
BENCHMARK(BM_ThemeConstruction)->Arg(0)->Arg(1);

} // namespace
