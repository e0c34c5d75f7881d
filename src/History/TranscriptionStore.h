#pragma once

#include "History/HistoryBackupRecord.h"
#include "History/HistoryDatabase.h"
#include "History/HistoryPageKey.h"
#include "History/StoreError.h"
#include "History/TranscriptEntity.h"
#include "History/TranscriptionHistoryItem.h"
#include "History/TranscriptionStoreEnvironment.h"
#include "History/TranscriptionStoreOpener.h"
#include "History/TranscriptionTargetDecision.h"
#include "Support/Async/OneShot.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class SerialExecutor;

// The one owner of the history database. Its own worker thread holds the only
// connection that writes: it opens the file (preflight, backups and recovery
// included) and then runs every operation, one at a time and each as one
// transaction, in the order they were handed over; so a read handed over after a
// write sees it. Callers await the operations on their own thread.
//
// Writes never fail towards the caller: each has an operation name and a fallback
// value, and on any failure it rolls back, reports "store_write_failed" and
// returns the fallback. Reads give their neutral value on failure, after a report.
//
// Damage met by any operation (SQLite's corruption result codes) is handled as at
// opening: the store closes the file, backs it up completely, starts a fresh one,
// reports it once and runs the operation again on the fresh file. An opening that
// failed for a cause that can go away (a lock held by another process, a file that
// cannot be written) is tried again after a growing wait and before each write,
// instead of leaving the history closed for the whole run.
class TranscriptionStore : public QObject {
    Q_OBJECT

public:
    enum class PendingAudioCreateResult { persisted, alreadyPresent, failed };

    // What a unit of write work returns: its value and whether to commit.
    template <typename T> struct WriteResult {
        T value;
        bool shouldSave = false;
    };

    // Audio saved before its transcript exists.
    struct PendingAudio {
        QString audioID;
        QDateTime createdAt;
        double duration = 0;
        std::optional<QString> postProcessingMethod;
        std::optional<QString> rawTranscriptText;
        std::optional<QString> cleanedText;
    };

    // One page of the history and where the next one starts: absent when the page
    // held fewer rows than asked for, so nothing follows it.
    struct HistoryPage {
        QList<TranscriptionHistoryItem> items;
        std::optional<HistoryPageKey> nextPageKey;
        // The page could not be read (store unavailable or the read failed), as
        // opposed to an empty history.
        bool failed = false;
    };

    // A finished transcript, new or completing the pending row of its audio.
    struct ReadyTranscript {
        QString text;
        QDateTime timestamp;
        double duration = 0;
        std::optional<QString> audioFileID;
        std::optional<double> audioDuration;
        TranscriptionOrigin origin = TranscriptionOrigin::recording;
        std::optional<QString> postProcessingMethod;
        std::optional<QString> rawTranscriptText;
        std::optional<QString> cleanedText;
        std::optional<QString> llmProcessedText;
        std::optional<QString> speakerLabeledTranscriptText;
        std::optional<TranscriptionTargetDecision> decision;
    };

    // The transcript that completes the newest row of an audio reference.
    struct TranscriptCompletion {
        QString text;
        double duration = 0;
        std::optional<QString> postProcessingMethod;
        std::optional<QString> rawTranscriptText;
        std::optional<QString> cleanedText;
        std::optional<QString> llmProcessedText;
        std::optional<QString> speakerLabeledTranscriptText;
        std::optional<TranscriptionTargetDecision> decision;
    };

    using TranscriptUpdate = std::function<WriteResult<bool>(TranscriptEntity &row)>;
    using TranscriptFetch = std::function<QList<TranscriptEntity>(HistoryDatabase &database)>;
    using TranscriptFilter = std::function<bool(const TranscriptEntity &row)>;

    // The process-wide store over the application's database, created on first use;
    // it starts opening at once, off the calling thread.
    static TranscriptionStore &shared();

    explicit TranscriptionStore(TranscriptionStoreEnvironment environment, QObject *parent = nullptr);
    ~TranscriptionStore() override;

    // True once the store has given up on its database for this run (damage it
    // could not recover from, or closed at quit). While it is still opening, or
    // waiting to open again after a failure that can go away, it is not
    // unavailable: operations wait for the opening, writes try it again first.
    bool isUnavailable() const;
    bool isOpening() const;
    // Opening failed for a cause that can go away; it is tried again.
    bool isWaitingToReopen() const;
    bool isInMemoryOnly() const { return false; }
    // Resolves when the first opening has finished: true when the database is open
    // now (later calls tell whether it is open at the time).
    QCoro::Task<bool> waitUntilOpened();
    // Closes the database after the work already handed over (at quit).
    void close();

    QString databaseLabel() const { return m_environment.databaseLabel(); }

    // Reads.
    // `limit` rows from `offset` on in history order; an offset page counts every
    // row before it, so deep pages cost more: load more with fetchLatestPageAsync.
    QCoro::Task<QList<TranscriptionHistoryItem>> fetchLatestAsync(int limit, int offset);
    // The page of `limit` rows that follows `after` (the first page without it), in
    // the same order and with the same failure handling as fetchLatestAsync.
    QCoro::Task<HistoryPage> fetchLatestPageAsync(int limit, std::optional<HistoryPageKey> after);
    QCoro::Task<QSet<QString>> existingAudioIDsAsync(QStringList audioIDs);
    QCoro::Task<bool> hasTranscriptAsync(QString audioID);
    // Where the file the user chose lies, while its bookmark is not stale.
    QCoro::Task<std::optional<QString>> originalAudioURLAsync(QString fileIdentifier);
    // Rows of every status; 0 on failure.
    QCoro::Task<int> totalCount();

    // Writes. Those without a value of their own answer whether they saved.
    QCoro::Task<bool> upsertAudioAssetBookmark(
        QString fileIdentifier, QByteArray bookmark, double duration, TranscriptionOrigin origin);
    QCoro::Task<PendingAudioCreateResult> createPendingAudioAsync(PendingAudio pending);
    QCoro::Task<bool> persistPendingAudioAsync(PendingAudio pending);
    QCoro::Task<std::optional<QUuid>> createReadyTranscriptAsync(ReadyTranscript transcript);
    QCoro::Task<bool> completePendingAudioAsync(QString audioID, TranscriptCompletion completion);
    QCoro::Task<bool> setPendingAudioErrorAsync(QString audioID, std::optional<QString> message);
    QCoro::Task<bool> clearAudioReferenceAsync(QString audioID);
    QCoro::Task<bool> removePendingAudioAsync(QString audioID);
    QCoro::Task<bool> deleteTranscript(QUuid id);
    QCoro::Task<bool> setMeetingNotesMarkdown(QString markdown, QUuid id);
    QCoro::Task<bool> updateLatestTranscriptAsync(
        QString audioID, QString operation, TranscriptUpdate update);
    QCoro::Task<bool> deleteTranscriptsAsync(
        QString operation, TranscriptFetch fetch, TranscriptFilter filter);
    // The number of transcript rows removed, or nothing when the history could not
    // be cleared (store unavailable, rows unreadable, or the change not saved).
    QCoro::Task<std::optional<int>> deleteAll();
    // Removes pending and failed rows whose audio also has a finished row: their
    // number, or nothing when the rows could not be read or the change not saved.
    QCoro::Task<std::optional<int>> purgeRedundantPendingAudio();

    // The newest history backup folder.
    std::optional<QString> lastBackupURL() { return m_backups.lastBackupURL(); }
    bool hasLastBackup() const { return m_backups.hasLastBackup(); }
    QCoro::Task<void> refreshLastBackupAvailability() { return m_backups.refreshLastBackupAvailability(); }

    // Building blocks shared by the operations; public for their tests.
    static std::optional<TranscriptionHistoryItem> makeHistoryItem(
        const std::optional<TranscriptEntity> &row);
    // A page fetched by key has no offset; its event says "paged_by_key" instead.
    void reportSlowFetchIfNeeded(
        int limit, std::optional<int> offset, std::chrono::nanoseconds startedAt) const;
    AnalyticsProperties storeStateProperties(const StoreError &error) const;
    static QString sanitizedDiagnosticText(const QString &text, int maxLength = 256);

Q_SIGNALS:
    // After the first opening, and again whenever a later opening succeeds.
    void openingFinished(bool available);

private:
    enum class State { opening, available, waitingToReopen, unavailable };
    template <typename T> struct WorkOutcome;
    template <typename T> struct ReadOutcome;
    using PageRows = std::function<QList<HistoryDatabase::PageRow>(HistoryDatabase &)>;

    // Worker only, like everything that touches m_database.
    void openOnWorker();
    void adopt(TranscriptionStoreOpener::Outcome outcome);
    void openAgain();
    bool openAgainBeforeWrite();
    void scheduleOpeningAgain();
    bool reopenContainerIfStoreFileMissing(const StoreError &error);
    bool recoverFromDamage(const StoreError &error, const QString &operation);
    template <typename Outcome, typename Attempt>
    Outcome retryingAfterDamage(const QString &operation, Attempt attempt);
    void setState(State state);

    QCoro::Task<HistoryPage> fetchPage(int limit, std::optional<int> offset, PageRows rows);

    template <typename T>
    QCoro::Task<T> performBackgroundWriteValue(QString operation, T fallback, const char *messageID,
        std::function<WriteResult<T>(HistoryDatabase &)> work);
    template <typename T>
    QCoro::Task<ReadOutcome<T>> performBackgroundRead(
        QString operation, std::function<T(HistoryDatabase &)> work);

    void reportStoreFailure(const QString &code, const QString &message, const QString &operation,
        TrackedError::Severity severity, const std::optional<StoreError> &error, AnalyticsProperties extra,
        ReportLogging logging, const char *function) const;
    void reportSaveFailure(const QString &operation, const StoreError &error) const;

    // One transaction that counts (and possibly removes) rows, then removes and commits.
    struct CountedRemoval {
        QString operation; // names a failed save in its report
        QString readFailureMessage; // logged with the error when counting fails
        std::function<qint64(HistoryDatabase &)> count;
        std::function<void(HistoryDatabase &)> remove; // may be empty
        bool commitWhenNothingCounted = true;
    };
    QCoro::Task<std::optional<int>> runCountedRemoval(CountedRemoval removal);

    TranscriptionStoreEnvironment m_environment;
    HistoryBackupRecord m_backups;
    std::atomic<State> m_state {State::opening};
    OneShot<bool> m_opened;
    // Touched only on the worker thread.
    std::unique_ptr<HistoryDatabase> m_database;
    std::chrono::milliseconds m_reopenDelay {0};
    bool m_reopenScheduled = false;
    // Last, so that it is stopped (after finishing its queue) before the rest goes.
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace murmelo
