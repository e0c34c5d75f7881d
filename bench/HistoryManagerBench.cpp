#include "FilledHistoryStore.h"
#include "History/HistoryStoreBookkeeping.h"
#include "History/TranscriptionHistoryManager.h"
#include "History/TranscriptionStore.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "Support/Async/Clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

// A history of 100,000 transcripts and a manager over it, for the whole run.
class ManagerBench {
public:
    static ManagerBench &instance()
    {
        if (!s_instance) {
            s_instance = new ManagerBench;
            qAddPostRoutine(&ManagerBench::release);
        }
        return *s_instance;
    }

    TranscriptionHistoryManager &manager() { return *m_manager; }
    TranscriptionStore &store() { return m_filled.store(); }
    bool active = true;

private:
    ManagerBench()
    {
        SettingsEnvironment settingsEnvironment;
        settingsEnvironment.errorSink = [](const TrackedError &, const char *) {};
        m_settings
            = std::make_unique<SettingsManager>(std::make_shared<FakeUserDefaults>(), settingsEnvironment);
        TranscriptionHistoryEnvironment environment;
        environment.store = &m_filled.store();
        environment.settings = m_settings.get();
        environment.defaults = std::make_shared<FakeUserDefaults>();
        environment.report = [](const TrackedError &, const char *) {};
        environment.recordEvent = [](const QString &, const DiagnosticsFields &) {};
        environment.isApplicationActive = [this] { return active; };
        const QString folder = m_filled.folder();
        environment.recordingsFolder = [folder] { return folder + QStringLiteral("/Recordings"); };
        environment.importedFilesFolder = [folder] { return folder + QStringLiteral("/ImportedFiles"); };
        environment.historyBackupsFolder = [folder] { return folder + QStringLiteral("/Backups"); };
        m_manager = std::make_unique<TranscriptionHistoryManager>(environment);
    }

    static void release()
    {
        delete s_instance;
        s_instance = nullptr;
    }

    static inline ManagerBench *s_instance = nullptr;
    bench::FilledHistoryStore m_filled;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<TranscriptionHistoryManager> m_manager;
};

// What the dictation path pays on the GUI thread: the store write and the refetch
// run afterwards (the application is inactive, as while the user dictates).
void BM_HistoryManagerAddItem(benchmark::State &state)
{
    ManagerBench &bench = ManagerBench::instance();
    bench.active = false;
    TranscriptionHistoryManager::Dictation dictation;
    dictation.text = QStringLiteral("  A dictated sentence of ordinary length for the history.  ");
    dictation.duration = 3.5;
    dictation.timestamp = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        bench.manager().addItem(dictation);
    // Lets the writes finish before the next benchmark.
    QCoro::waitFor(bench.store().totalCount());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_HistoryManagerAddItem)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A first page of 50 rows through the manager, published in its list.
void BM_HistoryManagerFirstPage(benchmark::State &state)
{
    ManagerBench &bench = ManagerBench::instance();
    bench.active = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QCoro::waitFor(bench.manager().fetchLatestItems(QStringLiteral("bench"), true)));
    state.counters["rows"] = double(bench.manager().items().size());
}
BENCHMARK(BM_HistoryManagerFirstPage)->Unit(benchmark::kMillisecond);

} // namespace
