#pragma once

#include "History/AudioAssetEntity.h"
#include "History/HistoryPageKey.h"
#include "History/SqliteConnection.h"
#include "History/SqliteStatement.h"
#include "History/TranscriptEntity.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace murmelo {

// The history database: the tables ZTRANSCRIPTENTITY and ZAUDIOASSETENTITY with
// their Z_PK keys and Z-prefixed upper-case columns, dates as seconds since
// 2001-01-01 00:00:00 UTC and enumerations as their raw strings, so that plain SQL
// (the preflight's) can read and repair them. UUIDs are upper-case text, tags a
// JSON array, booleans 0 or 1.
//
// One object per connection, used by one thread. Every method throws StoreError
// on failure; the history store catches it at the edge of each unit of work.
class HistoryDatabase {
public:
    // One row of a history page with its place in the order; `entity` is empty for
    // a row that cannot be read, which still moves the page on.
    struct PageRow {
        HistoryPageKey key;
        std::optional<TranscriptEntity> entity;
    };

    // Opens the file for reading and writing, creating it (owner-only) and its
    // tables when missing, in write-ahead-log mode. A file that SQLite can only open
    // for reading is refused with a "not writable" error rather than opened.
    static std::unique_ptr<HistoryDatabase> open(const QString &path);
    // Opens an existing file for reading only (no tables are created).
    static std::unique_ptr<HistoryDatabase> openReadOnly(const QString &path);

    const QString &path() const { return m_connection.path(); }
    SqliteConnection &connection() { return m_connection; }

    // Units of work. A write takes the write lock at once.
    void beginWrite();
    void beginRead();
    void commit();
    void rollback() noexcept;

    // SQLite's quick check of the whole file; throws a corruption error naming the
    // first finding when the file is damaged.
    void verifyIntegrity();

    // A page in history order: last change newest first (rows without one last),
    // then creation time newest first (likewise), then the row key newest first.
    QList<PageRow> fetchLatest(int limit, int offset);
    // The page that follows the row at `after` in that order (the first page when
    // there is none). It seeks to the key instead of counting the rows before it,
    // so a deep page costs what the first one does.
    QList<PageRow> fetchLatestAfter(int limit, const std::optional<HistoryPageKey> &after);
    // The newest row (by creation time) holding the reference.
    std::optional<TranscriptEntity> latestTranscript(const QString &audioFileID);
    bool hasTranscript(const QString &audioFileID);
    QList<TranscriptEntity> transcripts(const QString &audioFileID);
    std::optional<TranscriptEntity> transcript(const QUuid &id);
    QList<TranscriptEntity> allTranscripts();
    qint64 transcriptCount();

    std::optional<AudioAssetEntity> audioAsset(const QString &fileIdentifier);
    QList<AudioAssetEntity> allAudioAssets();

    void insert(TranscriptEntity &entity);
    void update(const TranscriptEntity &entity);
    void remove(const TranscriptEntity &entity);
    void removeAllTranscripts();
    void removeAllAudioAssets();
    // Deletes pending and failed rows whose reference also has a ready row; their number.
    qint64 removeRedundantPendingTranscripts();
    void insert(AudioAssetEntity &asset);
    void update(const AudioAssetEntity &asset);
    void remove(const AudioAssetEntity &asset);

    static double referenceSeconds(const QDateTime &date);
    static QDateTime dateFromReferenceSeconds(double seconds);

private:
    explicit HistoryDatabase(SqliteConnection connection);

    SqliteStatement &statement(const QString &sql);
    void createSchema();
    void runToCompletion(SqliteStatement &statement, const QString &context);
    QList<TranscriptEntity> readTranscripts(SqliteStatement &statement, const QString &context);
    void readPageRows(SqliteStatement &statement, int limit, QList<PageRow> &rows);

    SqliteConnection m_connection;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
};

} // namespace murmelo
