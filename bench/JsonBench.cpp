#include "Support/Json.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ParseIsoDate(benchmark::State &state)
{
    const QString text = QStringLiteral("2026-01-01T12:34:56.789+02:00");
    for (auto _ : state)
        benchmark::DoNotOptimize(murmelo::json::parseDate(text));
}
BENCHMARK(BM_ParseIsoDate);

} // namespace
