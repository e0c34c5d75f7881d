#pragma once

#include "History/HistoryBackupRecord.h"
#include "History/HistoryDatabase.h"
#include "History/StoreError.h"
#include "History/TranscriptionStoreEnvironment.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace murmelo {

// Opens the history database: runs the preflight, backs the files up when it found
// inconsistencies, gives up when one of its repairs failed, and makes one attempt
// to open the file, which includes a quick check of the whole file for damage when
// the file is small enough. When that attempt fails because the file is damaged, it
// backs the files up, removes them only once the backup is complete, and makes
// exactly one more attempt on a fresh file. Records every step as a diagnostics
// event and reports every failure. Blocking: run it off the interface thread.
class TranscriptionStoreOpener {
public:
    struct Outcome {
        std::unique_ptr<HistoryDatabase> database;
        // The store never keeps the history in memory only.
        bool isInMemoryOnly = false;
        // Without a database: the cause can go away by itself (a lock held by another
        // process, a file that cannot be written for now), so a later attempt may open it.
        bool mayRetry = false;
    };

    TranscriptionStoreOpener(const TranscriptionStoreEnvironment &environment, HistoryBackupRecord &backups);

    Outcome makeContainer();
    // For damage met by an operation of the open store, after the store has closed
    // the file: the same recovery as at opening (complete backup, fresh file, one
    // attempt to open it), reported the same way.
    Outcome recoverDamagedStore();

    // Copies the database files into a new folder of "Backups" beside the database,
    // named after the current second (with "-2", "-3", ... when that name is taken);
    // the folder's path once every copy succeeded. Folders and copies are owner-only.
    // Only the newest `keptBackupCount` backups stay: each is a full copy of the history.
    std::optional<QString> backupStoreFiles(const QString &storePath, const QString &reason);
    static constexpr int keptBackupCount = 3;

    static bool isCorruptionError(const StoreError &error);
    static void removeStoreFiles(const QString &storePath);
    // The database file and its "-wal", "-shm" and "-journal" companions.
    static QStringList storeFiles(const QString &storePath);
    // Cut to `maxLength` characters, then user, volume and temporary folder
    // prefixes of paths replaced by "…/".
    static QString sanitizedDiagnosticText(const QString &text, int maxLength = 256);

private:
    void record(const QString &name, DiagnosticsFields fields) const;
    void report(const QString &code, const QString &message, bool retryable,
        const std::optional<StoreError> &error, AnalyticsProperties extra, const char *function) const;
    std::optional<StoreError> attemptOpen(std::unique_ptr<HistoryDatabase> &database, const QString &storage);
    // The damaged files backed up, removed and replaced by a fresh database; false
    // when any step failed (the files stay when the backup did not complete).
    bool replaceDamagedStore(std::unique_ptr<HistoryDatabase> &database);
    Outcome giveUp(Outcome outcome);
    std::optional<QString> createBackupFolder(const QString &backups, const QString &stamp) const;
    void pruneBackups(const QString &backups, const QString &newest) const;

    const TranscriptionStoreEnvironment &m_environment;
    HistoryBackupRecord &m_backups;
};

} // namespace murmelo
