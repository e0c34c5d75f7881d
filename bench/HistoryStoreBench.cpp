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

constexpr int rowCount = 100'000;

class NullBookkeeping final : public HistoryStoreBookkeeping {
public:
    std::optional<QDateTime> preflightModificationDate() const override { return std::nullopt; }
    std::optional<qint64> preflightFileSize() const override { return std::nullopt; }
    void setPreflightBaseline(const QDateTime &, qint64) override { }
    std::optional<QString> lastBackupPath() const override { return std::nullopt; }
    void setLastBackupPath(const QString &) override { }
    void removeLastBackupPath() override { }
};

// One database of 100,000 transcripts for the whole run, opened by a store.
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

    TranscriptionStore &store() { return *m_store; }
    QString path() const { return m_folder.path() + QStringLiteral("/murmelo.sqlite"); }

    // Where the page of the last 50 rows starts: the key of the row before it.
    HistoryPageKey keyBeforeDeepestPage()
    {
        return HistoryDatabase::openReadOnly(path())->fetchLatest(1, rowCount - 51).first().key;
    }

private:
    FilledStore()
    {
        fill(path());
        TranscriptionStoreEnvironment environment;
        environment.databasePath = path();
        environment.bookkeeping = std::make_shared<NullBookkeeping>();
        environment.report = [](const TrackedError &, ReportLogging, const char *) {};
        environment.recordEvent = [](const QString &, const DiagnosticsFields &) {};
        environment.clock = &Clock::system();
        m_store = std::make_unique<TranscriptionStore>(environment);
        QCoro::waitFor(m_store->waitUntilOpened());
    }

    static void fill(const QString &path)
    {
        auto database = HistoryDatabase::open(path);
        database->beginWrite();
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        for (int i = 0; i < rowCount; ++i) {
            TranscriptEntity row;
            row.text
                = QStringLiteral("Dictation number %1 with a sentence or two of ordinary length.").arg(i);
            row.createdAt = start.addSecs(i);
            // Every tenth row was touched later, a few share a change time.
            row.updatedAt = i % 10 == 0 ? start.addSecs(rowCount + i / 3) : row.createdAt;
            row.duration = 4.0;
            row.status = TranscriptStatus::ready;
            row.audioFileID = QStringLiteral("session:bench-%1").arg(i);
            row.rawTranscriptText = row.text;
            database->insert(row);
        }
        database->commit();
    }

    static void release()
    {
        delete s_instance;
        s_instance = nullptr;
    }

    static inline FilledStore *s_instance = nullptr;
    QTemporaryDir m_folder;
    std::unique_ptr<TranscriptionStore> m_store;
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
