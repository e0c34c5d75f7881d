#include "History/TranscriptionStorePreflight.h"

#include "History/SqliteConnection.h"
#include "History/SqliteStatement.h"

#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace murmelo {

namespace {

constexpr int repairBusyTimeoutMs = 2000;

QString lines(const QStringList &parts)
{
    return parts.join(QLatin1Char('\n'));
}

qint64 count(const QString &storePath, const QString &sql)
{
    auto connection = SqliteConnection::open(storePath, SQLITE_OPEN_READONLY);
    if (!connection)
        return 0;
    SqliteStatement statement(*connection, sql);
    if (!statement.isValid())
        return 0;
    if (statement.step() != SQLITE_ROW)
        return 0;
    return qint64(statement.int32(0));
}

std::optional<qint64> repair(const QString &storePath, const QString &sql)
{
    auto connection = SqliteConnection::open(storePath, SQLITE_OPEN_READWRITE);
    if (!connection)
        return std::nullopt;
    connection->setBusyTimeout(repairBusyTimeoutMs);
    if (connection->exec(QStringLiteral("BEGIN IMMEDIATE;")) != SQLITE_OK)
        return std::nullopt;
    SqliteStatement statement(*connection, sql);
    if (!statement.isValid()) {
        connection->exec(QStringLiteral("ROLLBACK;"));
        return std::nullopt;
    }
    if (statement.step() != SQLITE_DONE) {
        connection->exec(QStringLiteral("ROLLBACK;"));
        return std::nullopt;
    }
    const qint64 changed = connection->changes();
    if (connection->exec(QStringLiteral("COMMIT;")) != SQLITE_OK) {
        connection->exec(QStringLiteral("ROLLBACK;"));
        return std::nullopt;
    }
    return changed;
}

// A write-ahead log with content means the database may have changed while the
// main file kept its date and size.
bool hasPendingWriteAheadLog(const QString &storePath)
{
    const QFileInfo wal(storePath + QStringLiteral("-wal"));
    return wal.exists() && wal.size() > 0;
}

} // namespace

const QString TranscriptionStorePreflight::countOrphanedAudioReferencesSQL = lines({
    QStringLiteral("SELECT COUNT(*)"),
    QStringLiteral("FROM ZTRANSCRIPTENTITY t"),
    QStringLiteral("LEFT JOIN ZAUDIOASSETENTITY a ON t.ZAUDIO = a.Z_PK"),
    QStringLiteral("WHERE t.ZAUDIO IS NOT NULL AND a.Z_PK IS NULL;"),
});

const QString TranscriptionStorePreflight::countPendingTimestampDriftSQL = lines({
    QStringLiteral("SELECT COUNT(*)"),
    QStringLiteral("FROM ZTRANSCRIPTENTITY"),
    QStringLiteral("WHERE ZAUDIOFILEID IS NOT NULL"),
    QStringLiteral("  AND (ZTEXT IS NULL OR ZTEXT = '')"),
    QStringLiteral("  AND (ZSTATUS = 'pending' OR ZSTATUS = 'error')"),
    QStringLiteral("  AND ZUPDATEDAT IS NOT NULL"),
    QStringLiteral("  AND ZCREATEDAT IS NOT NULL"),
    QStringLiteral("  AND (ZUPDATEDAT - ZCREATEDAT) > 0.001;"),
});

const QString TranscriptionStorePreflight::countMissingAudioFileIDsSQL = lines({
    QStringLiteral("SELECT COUNT(*)"),
    QStringLiteral("FROM ZTRANSCRIPTENTITY t"),
    QStringLiteral("INNER JOIN ZAUDIOASSETENTITY a ON t.ZAUDIO = a.Z_PK"),
    QStringLiteral("WHERE t.ZAUDIOFILEID IS NULL"),
    QStringLiteral("  AND t.ZAUDIO IS NOT NULL"),
    QStringLiteral("  AND a.ZFILEIDENTIFIER IS NOT NULL"),
    QStringLiteral("  AND a.ZFILEIDENTIFIER != '';"),
});

const QString TranscriptionStorePreflight::repairOrphanedAudioReferencesSQL = lines({
    QStringLiteral("UPDATE ZTRANSCRIPTENTITY"),
    QStringLiteral("SET ZAUDIO = NULL"),
    QStringLiteral("WHERE ZAUDIO IS NOT NULL"),
    QStringLiteral("  AND ZAUDIO NOT IN (SELECT Z_PK FROM ZAUDIOASSETENTITY);"),
});

const QString TranscriptionStorePreflight::repairPendingTimestampDriftSQL = lines({
    QStringLiteral("UPDATE ZTRANSCRIPTENTITY"),
    QStringLiteral("SET ZUPDATEDAT = ZCREATEDAT"),
    QStringLiteral("WHERE ZAUDIOFILEID IS NOT NULL"),
    QStringLiteral("  AND (ZTEXT IS NULL OR ZTEXT = '')"),
    QStringLiteral("  AND (ZSTATUS = 'pending' OR ZSTATUS = 'error')"),
    QStringLiteral("  AND ZUPDATEDAT IS NOT NULL"),
    QStringLiteral("  AND ZCREATEDAT IS NOT NULL"),
    QStringLiteral("  AND (ZUPDATEDAT - ZCREATEDAT) > 0.001;"),
});

const QString TranscriptionStorePreflight::repairMissingAudioFileIDsSQL = lines({
    QStringLiteral("UPDATE ZTRANSCRIPTENTITY"),
    QStringLiteral("SET ZAUDIOFILEID = ("),
    QStringLiteral("    SELECT a.ZFILEIDENTIFIER"),
    QStringLiteral("    FROM ZAUDIOASSETENTITY a"),
    QStringLiteral("    WHERE a.Z_PK = ZTRANSCRIPTENTITY.ZAUDIO"),
    QStringLiteral(")"),
    QStringLiteral("WHERE ZAUDIOFILEID IS NULL"),
    QStringLiteral("  AND ZAUDIO IS NOT NULL;"),
});

TranscriptionStorePreflight::TranscriptionStorePreflight(const TranscriptionStoreEnvironment &environment)
    : m_environment(environment)
{
}

void TranscriptionStorePreflight::record(const QString &name, DiagnosticsFields fields) const
{
    fields.insert(QStringLiteral("db"), m_environment.databaseLabel());
    m_environment.recordEvent(name, fields);
}

StorePreflightRepairResult TranscriptionStorePreflight::runStorePreflight(const QString &storePath)
{
    if (!QFileInfo::exists(storePath))
        return StorePreflightRepairResult::neutral();
    if (isStoreUnchangedSinceLastPreflight(storePath))
        return StorePreflightRepairResult::neutral();
    if (!canOpenDatabase(storePath, SQLITE_OPEN_READONLY)) {
        record(QStringLiteral("swiftdata_store_preflight_open_failed"), {});
        return StorePreflightRepairResult::neutral();
    }

    StorePreflightRepairResult result;
    result.orphanedAudioReferences = countOrphanedAudioReferences(storePath);
    result.pendingTimestampDriftCount = countPendingTimestampDrift(storePath);
    result.missingAudioFileIDCount = countMissingAudioFileIDs(storePath);
    if (!result.foundIssues()) {
        recordPreflightBaseline(storePath);
        return StorePreflightRepairResult::neutral();
    }

    const DiagnosticsFields counts {
        {QStringLiteral("orphaned_count"), result.orphanedAudioReferences},
        {QStringLiteral("pending_timestamp_drift_count"), result.pendingTimestampDriftCount},
        {QStringLiteral("missing_audio_file_id_count"), result.missingAudioFileIDCount},
    };
    record(QStringLiteral("swiftdata_store_preflight_repair_begin"), counts);

    // The counts taken above decide which repairs run, even after an earlier repair
    // has changed the rows since.
    if (result.orphanedAudioReferences > 0) {
        result.repairedAudioReferences = repairOrphanedAudioReferences(storePath);
        if (!result.repairedAudioReferences)
            record(QStringLiteral("swiftdata_store_preflight_orphan_repair_failed"),
                {{QStringLiteral("orphaned_count"), result.orphanedAudioReferences}});
    }
    if (result.pendingTimestampDriftCount > 0) {
        result.repairedPendingTimestamps = repairPendingTimestampDrift(storePath);
        if (!result.repairedPendingTimestamps)
            record(QStringLiteral("swiftdata_store_preflight_pending_timestamp_repair_failed"),
                {{QStringLiteral("pending_timestamp_drift_count"), result.pendingTimestampDriftCount}});
    }
    if (result.missingAudioFileIDCount > 0) {
        result.repairedMissingAudioFileIDs = repairMissingAudioFileIDs(storePath);
        if (!result.repairedMissingAudioFileIDs)
            record(QStringLiteral("swiftdata_store_preflight_audiofileid_repair_failed"),
                {{QStringLiteral("missing_audio_file_id_count"), result.missingAudioFileIDCount}});
    }

    if (result.repairFailed()) {
        record(QStringLiteral("swiftdata_store_preflight_repair_failed"), counts);
        return result;
    }

    if (*result.repairedAudioReferences > 0 || *result.repairedPendingTimestamps > 0
        || *result.repairedMissingAudioFileIDs > 0) {
        const bool compacted = vacuumDatabase(storePath);
        record(QStringLiteral("swiftdata_store_preflight_vacuum"), {{QStringLiteral("success"), compacted}});
    }
    recordPreflightBaseline(storePath);

    DiagnosticsFields repaired = counts;
    repaired.insert(QStringLiteral("repaired_orphaned_count"), *result.repairedAudioReferences);
    repaired.insert(QStringLiteral("repaired_pending_timestamp_count"), *result.repairedPendingTimestamps);
    repaired.insert(
        QStringLiteral("repaired_missing_audio_file_id_count"), *result.repairedMissingAudioFileIDs);
    record(QStringLiteral("swiftdata_store_preflight_repair_ok"), repaired);
    return result;
}

bool TranscriptionStorePreflight::isStoreUnchangedSinceLastPreflight(const QString &storePath) const
{
    const QFileInfo info(storePath);
    if (!info.exists())
        return false;
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime).toUTC();
    if (!modified.isValid())
        return false;
    const auto storedDate = m_environment.bookkeeping->preflightModificationDate();
    if (!storedDate)
        return false;
    const auto storedSize = m_environment.bookkeeping->preflightFileSize();
    if (!storedSize)
        return false;
    if (*storedDate != modified || *storedSize != info.size())
        return false;
    return !hasPendingWriteAheadLog(storePath);
}

void TranscriptionStorePreflight::recordPreflightBaseline(const QString &storePath)
{
    const QFileInfo info(storePath);
    if (!info.exists())
        return;
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime).toUTC();
    if (!modified.isValid())
        return;
    m_environment.bookkeeping->setPreflightBaseline(modified, info.size());
}

bool TranscriptionStorePreflight::canOpenDatabase(const QString &storePath, int flags)
{
    return SqliteConnection::open(storePath, flags).has_value();
}

qint64 TranscriptionStorePreflight::countOrphanedAudioReferences(const QString &storePath)
{
    return count(storePath, countOrphanedAudioReferencesSQL);
}

qint64 TranscriptionStorePreflight::countPendingTimestampDrift(const QString &storePath)
{
    return count(storePath, countPendingTimestampDriftSQL);
}

qint64 TranscriptionStorePreflight::countMissingAudioFileIDs(const QString &storePath)
{
    return count(storePath, countMissingAudioFileIDsSQL);
}

std::optional<qint64> TranscriptionStorePreflight::repairOrphanedAudioReferences(const QString &storePath)
{
    return repair(storePath, repairOrphanedAudioReferencesSQL);
}

std::optional<qint64> TranscriptionStorePreflight::repairPendingTimestampDrift(const QString &storePath)
{
    return repair(storePath, repairPendingTimestampDriftSQL);
}

std::optional<qint64> TranscriptionStorePreflight::repairMissingAudioFileIDs(const QString &storePath)
{
    return repair(storePath, repairMissingAudioFileIDsSQL);
}

bool TranscriptionStorePreflight::vacuumDatabase(const QString &storePath)
{
    auto connection = SqliteConnection::open(storePath, SQLITE_OPEN_READWRITE);
    if (!connection)
        return false;
    connection->setBusyTimeout(repairBusyTimeoutMs);
    return connection->exec(QStringLiteral("VACUUM;")) == SQLITE_OK;
}

} // namespace murmelo
