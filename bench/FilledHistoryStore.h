#pragma once

#include "History/HistoryDatabase.h"
#include "History/HistoryStoreBookkeeping.h"
#include "History/TranscriptionStore.h"
#include "Support/Async/Clock.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

namespace murmelo::bench {

// A history database of `rowCount` transcripts in a temporary folder, opened by a
// store, for benchmarks of the store and of what sits on it.
class FilledHistoryStore {
public:
    static constexpr int rowCount = 100'000;

    FilledHistoryStore()
    {
        fill(path());
        TranscriptionStoreEnvironment environment;
        environment.databasePath = path();
        environment.bookkeeping = std::make_shared<NoBookkeeping>();
        environment.report = [](const TrackedError &, ReportLogging, const char *) {};
        environment.recordEvent = [](const QString &, const DiagnosticsFields &) {};
        environment.clock = &Clock::system();
        m_store = std::make_unique<TranscriptionStore>(environment);
        QCoro::waitFor(m_store->waitUntilOpened());
    }

    TranscriptionStore &store() { return *m_store; }
    QString folder() const { return m_folder.path(); }
    QString path() const { return m_folder.path() + QStringLiteral("/murmelo.sqlite"); }

private:
    class NoBookkeeping final : public HistoryStoreBookkeeping {
    public:
        std::optional<QDateTime> preflightModificationDate() const override { return std::nullopt; }
        std::optional<qint64> preflightFileSize() const override { return std::nullopt; }
        void setPreflightBaseline(const QDateTime &, qint64) override { }
        std::optional<QString> lastBackupPath() const override { return std::nullopt; }
        void setLastBackupPath(const QString &) override { }
        void removeLastBackupPath() override { }
    };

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

    QTemporaryDir m_folder;
    std::unique_ptr<TranscriptionStore> m_store;
};

} // namespace murmelo::bench
