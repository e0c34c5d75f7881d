#include "Diagnostics/DiagnosticsErrorStore.h"
#include "Diagnostics/DiagnosticsEventStore.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Analytics/ErrorReporting/SentryService.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace murmelo;

// Reports are timed in batches below the writer's limit of pending writes, so every
// report is accepted and queued; the queue is emptied between batches, untimed. The
// reported time is that of one batch; "us_per_call" is the time of one call.
constexpr int batch = 200;

template <typename Call, typename Drain> void timeBatches(benchmark::State &state, Call call, Drain drain)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i)
            call(i);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
        drain();
    }
    const double calls = double(state.iterations()) * batch;
    state.SetItemsProcessed(int64_t(calls));
    state.counters["us_per_call"] = calls > 0 ? total * 1e6 / calls : 0;
}

void BM_ErrorReporterReport(benchmark::State &state)
{
    QTemporaryDir folder;
    DiagnosticsErrorStore store(folder.path());
    SentryService crashReporting(std::nullopt);
    const ErrorReporter::Redirection redirection({.errorStore = &store, .crashReporting = &crashReporting});
    const TrackedError error = TrackedError::transcription({.code = QStringLiteral("engine_failed"),
        .message = QStringLiteral("The speech engine stopped unexpectedly."),
        .operation = QStringLiteral("transcribe"),
        .surface = QStringLiteral("TranscriptionManager"),
        .breadcrumbs = {QStringLiteral("model_loaded"), QStringLiteral("audio_started")},
        .extraProperties
        = {{QStringLiteral("duration_ms"), 1234}, {QStringLiteral("model"), QStringLiteral("base")}}});

    timeBatches(
        state, [&error](int) { ErrorReporter::report(error, std::nullopt, ReportLogging::silent); },
        [&store] { store.flush(); });
    state.counters["dropped"] = double(store.droppedWrites());
}
BENCHMARK(BM_ErrorReporterReport)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DiagnosticsEventStoreRecord(benchmark::State &state)
{
    QTemporaryDir folder;
    DiagnosticsEventStore store(folder.path());
    const DiagnosticsFields fields {
        {QStringLiteral("source"), QStringLiteral("menu")}, {QStringLiteral("count"), qint64(3)}};
    timeBatches(
        state, [&](int) { store.record(QStringLiteral("recording_started"), fields); },
        [&store] { store.flush(); });
    state.counters["dropped"] = double(store.droppedWrites());
}
BENCHMARK(BM_DiagnosticsEventStoreRecord)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
