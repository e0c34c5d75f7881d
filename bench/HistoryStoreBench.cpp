#include "FilledHistoryStore.h"
#include "History/HistoryDatabase.h"
#include "History/HistoryStoreBookkeeping.h"
#include "History/TranscriptionStore.h"
#include "Support/Async/Clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

constexpr int rowCount = bench::FilledHistoryStore::rowCount;

// One filled store for the whole run.
class FilledStore {
public:
    static FilledStore &instance()
    {
        // Released while the application object still exists: a store closed after
        // it (by a static destructor) waits for ever on its worker thread at exit.
        if (!s_instance) {
            s_instance = new FilledStore;
            qAddPostRoutine(&FilledStore::release);
        }
        return *s_instance;
    }

    TranscriptionStore &store() { return m_filled.store(); }
    QString path() const { return m_filled.path(); }

    // Where the page of the last 50 rows starts: the key of the row before it.
    HistoryPageKey keyBeforeDeepestPage()
    {
        return HistoryDatabase::openReadOnly(path())->fetchLatest(1, rowCount - 51).first().key;
    }

private:
    static void release()
    {
        delete s_instance;
        s_instance = nullptr;
    }

    static inline FilledStore *s_instance = nullptr;
    bench::FilledHistoryStore m_filled;
};

void BM_HistoryFirstPage(benchmark::State &state)
{
    TranscriptionStore &store = FilledStore::instance().store();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(store.fetchLatestAsync(50, 0)));
}
BENCHMARK(BM_HistoryFirstPage)->Unit(benchmark::kMillisecond);

// The deepest page by offset: every earlier row is counted on the way.
void BM_HistoryPageDeepInTheList(benchmark::State &state)
{
    TranscriptionStore &store = FilledStore::instance().store();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(store.fetchLatestAsync(50, rowCount - 50)));
}
BENCHMARK(BM_HistoryPageDeepInTheList)->Unit(benchmark::kMillisecond);

void BM_HistoryFirstPageByKey(benchmark::State &state)
{
    TranscriptionStore &store = FilledStore::instance().store();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(store.fetchLatestPageAsync(50, std::nullopt)));
}
BENCHMARK(BM_HistoryFirstPageByKey)->Unit(benchmark::kMillisecond);

// The same deepest page, loaded by the key of the row before it.
void BM_HistoryDeepestPageByKey(benchmark::State &state)
{
    FilledStore &filled = FilledStore::instance();
    const HistoryPageKey after = filled.keyBeforeDeepestPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(filled.store().fetchLatestPageAsync(50, after)));
}
BENCHMARK(BM_HistoryDeepestPageByKey)->Unit(benchmark::kMillisecond);

// The integrity check that opening runs on files up to its size limit; the file's
// size (MB) shows beside the time, to place the limit.
void BM_HistoryIntegrityCheck(benchmark::State &state)
{
    FilledStore &filled = FilledStore::instance();
    auto database = HistoryDatabase::openReadOnly(filled.path());
    for (auto _ : state)
        database->verifyIntegrity();
    state.counters["file_MB"] = double(QFileInfo(filled.path()).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_HistoryIntegrityCheck)->Unit(benchmark::kMillisecond);

void BM_HistoryCount(benchmark::State &state)
{
    TranscriptionStore &store = FilledStore::instance().store();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(store.totalCount()));
}
BENCHMARK(BM_HistoryCount)->Unit(benchmark::kMillisecond);

void BM_HistoryInsertReadyTranscript(benchmark::State &state)
{
    TranscriptionStore &store = FilledStore::instance().store();
    qint64 index = 0;
    for (auto _ : state) {
        TranscriptionStore::ReadyTranscript transcript;
        transcript.text = QStringLiteral("New dictation");
        transcript.timestamp = QDateTime::currentDateTimeUtc();
        transcript.duration = 2.0;
        transcript.audioFileID = QStringLiteral("session:new-%1").arg(index++);
        benchmark::DoNotOptimize(QCoro::waitFor(store.createReadyTranscriptAsync(transcript)));
    }
}
BENCHMARK(BM_HistoryInsertReadyTranscript)->Unit(benchmark::kMillisecond);

} // namespace
