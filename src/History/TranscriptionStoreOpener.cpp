#include "History/TranscriptionStoreOpener.h"

#include "History/HistoryFileModes.h"
#include "History/TranscriptionStorePreflight.h"
#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace murmelo {

namespace {

const QString storageFile = QStringLiteral("file");
const QString storageAfterRepair = QStringLiteral("file_after_repair");

bool syncPath(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// The copy is on disk before the caller may remove the original.
std::optional<QString> copyDurably(const QString &source, const QString &destination)
{
    QFile file(source);
    if (!file.copy(destination))
        return file.errorString();
    if (!syncPath(destination))
        return QStringLiteral("The backup copy of %1 could not be written to disk")
            .arg(QFileInfo(source).fileName());
    return std::nullopt;
}

// The database and its write-ahead log, which the integrity check reads both.
qint64 storeSize(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

bool textSuggestsCorruption(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("database disk image is malformed"))
        || lower.contains(QLatin1String("file is not a database"))
        || lower.contains(QLatin1String("sqlite_corrupt")) || lower.contains(QLatin1String("sqlite_notadb"))
        || (lower.contains(QLatin1String("corrupt")) && lower.contains(QLatin1String("sqlite")));
}

} // namespace

TranscriptionStoreOpener::TranscriptionStoreOpener(
    const TranscriptionStoreEnvironment &environment, HistoryBackupRecord &backups)
    : m_environment(environment)
    , m_backups(backups)
{
}

void TranscriptionStoreOpener::record(const QString &name, DiagnosticsFields fields) const
{
    fields.insert(QStringLiteral("db"), m_environment.databaseLabel());
    m_environment.recordEvent(name, fields);
}

void TranscriptionStoreOpener::report(const QString &code, const QString &message, bool retryable,
    const std::optional<StoreError> &error, AnalyticsProperties extra, const char *function) const
{
    TrackedErrorArgs args;
    args.code = code;
    args.message = message;
    args.operation = QStringLiteral("init_store");
    args.surface = QStringLiteral("transcription_store");
    args.severity = TrackedError::Severity::error;
    args.retryable = retryable;
    if (error)
        args.underlyingError = error->toUnderlyingError();
    args.extraProperties = std::move(extra);
    m_environment.report(TrackedError::transcription(args), ReportLogging::log, function);
}

std::optional<StoreError> TranscriptionStoreOpener::attemptOpen(
    std::unique_ptr<HistoryDatabase> &database, const QString &storage)
{
    record(QStringLiteral("swiftdata_store_init_ok"), {{QStringLiteral("storage"), storage}});
    const QString path = m_environment.databasePath;
    try {
        auto opened = HistoryDatabase::open(path);
        // Damage in a page that opening does not read (an index, say) would otherwise
        // show only when a save meets it.
        if (storeSize(path) <= m_environment.integrityCheckSizeLimit)
            opened->verifyIntegrity();
        database = std::move(opened);
        return std::nullopt;
    } catch (const StoreError &error) {
        return error;
    }
}

TranscriptionStoreOpener::Outcome TranscriptionStoreOpener::makeContainer()
{
    const QString path = m_environment.databasePath;
    const QString label = m_environment.databaseLabel();
    const QString folder = QFileInfo(path).path();
    QDir().mkpath(folder);
    HistoryFileModes::restrictFolder(folder);
    record(QStringLiteral("swiftdata_store_init_begin"), {});

    TranscriptionStorePreflight preflight(m_environment);
    const StorePreflightRepairResult found = preflight.runStorePreflight(path);
    if (found.foundIssues()) {
        backupStoreFiles(path, QStringLiteral("preflight_integrity_detected"));
        auto repairFields = [](qint64 count, const std::optional<qint64> &repaired) {
            return std::tuple<qint64, qint64, bool>(count, repaired.value_or(0), !repaired.has_value());
        };
        const auto [orphaned, repairedOrphans, orphanFailed]
            = repairFields(found.orphanedAudioReferences, found.repairedAudioReferences);
        const auto [drift, repairedDrift, driftFailed]
            = repairFields(found.pendingTimestampDriftCount, found.repairedPendingTimestamps);
        const auto [missing, repairedMissing, missingFailed]
            = repairFields(found.missingAudioFileIDCount, found.repairedMissingAudioFileIDs);
        record(QStringLiteral("swiftdata_store_preflight_integrity_detected"),
            {{QStringLiteral("orphaned_count"), orphaned},
                {QStringLiteral("repaired_count"), repairedOrphans},
                {QStringLiteral("orphan_repair_failed"), orphanFailed},
                {QStringLiteral("pending_timestamp_drift_count"), drift},
                {QStringLiteral("repaired_pending_timestamp_count"), repairedDrift},
                {QStringLiteral("pending_timestamp_repair_failed"), driftFailed},
                {QStringLiteral("missing_audio_file_id_count"), missing},
                {QStringLiteral("repaired_missing_audio_file_id_count"), repairedMissing},
                {QStringLiteral("missing_audio_file_id_repair_failed"), missingFailed}});
        if (found.repairFailed()) {
            report(QStringLiteral("store_preflight_repair_failed"),
                QStringLiteral("SwiftData store preflight detected integrity issues; repair failed"), false,
                std::nullopt,
                AnalyticsProperties {{QStringLiteral("db"), label},
                    {QStringLiteral("orphaned_count"), orphaned},
                    {QStringLiteral("pending_timestamp_drift_count"), drift},
                    {QStringLiteral("missing_audio_file_id_count"), missing}},
                "makeContainer()");
            record(QStringLiteral("swiftdata_store_init_failed"),
                {{QStringLiteral("storage"), QStringLiteral("preflight_repair_failed")}});
            // A repair fails mostly for a write lock held elsewhere: the next opening
            // runs the preflight again.
            Outcome outcome;
            outcome.mayRetry = true;
            return outcome;
        }
    }

    Outcome outcome;
    const auto firstError = attemptOpen(outcome.database, storageFile);
    if (!firstError)
        return outcome;

    report(QStringLiteral("store_init_failed_file"),
        QStringLiteral("Failed to initialize transcription store (file-based)"), true, firstError,
        AnalyticsProperties {{QStringLiteral("db"), label}}, "makeContainer()");
    record(QStringLiteral("swiftdata_store_init_failed"),
        {{QStringLiteral("storage"), storageFile},
            {QStringLiteral("error"), sanitizedDiagnosticText(firstError->description)}});

    if (isCorruptionError(*firstError)) {
        if (replaceDamagedStore(outcome.database))
            return outcome;
        return giveUp(std::move(outcome));
    }

    Logger::warning(
        QStringLiteral("Transcription store init failed (non-corruption); no fallback available: ")
            + firstError->description,
        LogCategory::transcription);
    // A lock, a read-only file or a missing folder can go away: the store opens
    // again later instead of closing the history for the whole run.
    outcome.mayRetry = true;
    if (firstError->isNotWritable()) {
        record(QStringLiteral("swiftdata_store_init_failed"),
            {{QStringLiteral("storage"), QStringLiteral("not_writable")}});
        report(QStringLiteral("store_not_writable"),
            QStringLiteral("History database cannot be written; transcripts are not saved until it can"),
            true, firstError, AnalyticsProperties {{QStringLiteral("db"), label}}, "makeContainer()");
        return outcome;
    }
    return giveUp(std::move(outcome));
}

TranscriptionStoreOpener::Outcome TranscriptionStoreOpener::recoverDamagedStore()
{
    Outcome outcome;
    if (replaceDamagedStore(outcome.database))
        return outcome;
    return giveUp(std::move(outcome));
}

bool TranscriptionStoreOpener::replaceDamagedStore(std::unique_ptr<HistoryDatabase> &database)
{
    const QString path = m_environment.databasePath;
    Logger::warning(
        QStringLiteral("Transcription store appears corrupted; backing up and deleting DB at ") + path,
        LogCategory::transcription);
    record(QStringLiteral("swiftdata_store_corruption_suspected"), {});
    if (!backupStoreFiles(path, QStringLiteral("corruption_suspected"))) {
        // Without a complete copy, removing the files would lose the history for good.
        Logger::warning(
            QStringLiteral("Transcription store appears corrupted but its backup did not complete; "
                           "keeping the database and leaving the history closed: ")
                + path,
            LogCategory::transcription);
        return false;
    }
    removeStoreFiles(path);
    Logger::info(QStringLiteral("Retrying transcription store init (file-based): ") + path,
        LogCategory::transcription);
    const auto secondError = attemptOpen(database, storageAfterRepair);
    if (!secondError)
        return true;
    report(QStringLiteral("store_reinit_failed_after_repair"),
        QStringLiteral("Failed to reinitialize transcription store after repair"), false, secondError,
        AnalyticsProperties {{QStringLiteral("db"), m_environment.databaseLabel()}}, "makeContainer()");
    record(QStringLiteral("swiftdata_store_init_failed"),
        {{QStringLiteral("storage"), storageAfterRepair},
            {QStringLiteral("error"), sanitizedDiagnosticText(secondError->description)}});
    return false;
}

TranscriptionStoreOpener::Outcome TranscriptionStoreOpener::giveUp(Outcome outcome)
{
    record(QStringLiteral("swiftdata_store_init_failed"),
        {{QStringLiteral("storage"), QStringLiteral("no_fallback")}});
    report(QStringLiteral("store_init_failed_no_fallback"),
        QStringLiteral("All SwiftData container initialization attempts failed; no fallback enabled"), false,
        std::nullopt, {}, "TranscriptionStore.makeContainer");
    return outcome;
}

std::optional<QString> TranscriptionStoreOpener::createBackupFolder(
    const QString &backups, const QString &stamp) const
{
    const QString base = backups + QStringLiteral("/MurmeloHistoryBackup-") + stamp;
    // Two backups in one second (a preflight backup, then a damaged file) each get
    // their own folder; a folder is never reused, so no backup mixes with another.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString candidate = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (QFileInfo::exists(candidate))
            continue;
        if (HistoryFileModes::createPrivateFolder(candidate))
            return candidate;
        if (!QFileInfo::exists(candidate))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> TranscriptionStoreOpener::backupStoreFiles(
    const QString &storePath, const QString &reason)
{
    if (!QFileInfo::exists(storePath))
        return std::nullopt;
    const QString stamp
        = m_environment.clock->now().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'"));
    const QString backups = QFileInfo(storePath).path() + QStringLiteral("/Backups");
    auto fail = [&](const QString &error) {
        record(QStringLiteral("swiftdata_store_backup_failed"),
            {{QStringLiteral("reason"), reason}, {QStringLiteral("error"), sanitizedDiagnosticText(error)}});
        return std::nullopt;
    };
    const auto folder = createBackupFolder(backups, stamp);
    if (!folder)
        return fail(QStringLiteral("A backup folder in %1 could not be created").arg(backups));

    QStringList existing;
    for (const QString &file : storeFiles(storePath)) {
        if (QFileInfo::exists(file))
            existing.append(file);
    }
    for (const QString &file : existing) {
        const QString copy = *folder + QLatin1Char('/') + QFileInfo(file).fileName();
        if (const auto error = copyDurably(file, copy))
            return fail(*error);
        HistoryFileModes::restrictFile(copy);
    }
    syncPath(*folder);
    syncPath(backups);

    m_backups.recordCompletedBackup(*folder);
    record(QStringLiteral("swiftdata_store_backup_created"),
        {{QStringLiteral("reason"), reason}, {QStringLiteral("backup"), QFileInfo(*folder).fileName()}});
    pruneBackups(backups, *folder);
    return folder;
}

void TranscriptionStoreOpener::pruneBackups(const QString &backups, const QString &newest) const
{
    // Newest first by the second in the name, then by the "-2", "-3" of that second;
    // the backup just made stays whatever its name says (the clock may have gone back).
    const QString prefix = QStringLiteral("MurmeloHistoryBackup-");
    struct Backup {
        QString stamp;
        int attempt = 1;
        QString path;
    };
    std::vector<Backup> others;
    const QDir folder(backups);
    for (const QFileInfo &entry : folder.entryInfoList(
             {prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (QFileInfo(entry.absoluteFilePath()) == QFileInfo(newest))
            continue;
        const QString rest = entry.fileName().mid(prefix.size());
        const qsizetype zone = rest.indexOf(QLatin1Char('Z'));
        Backup backup {rest.left(zone + 1), 1, entry.absoluteFilePath()};
        if (zone >= 0 && rest.size() > zone + 2 && rest.at(zone + 1) == QLatin1Char('-'))
            backup.attempt = rest.mid(zone + 2).toInt();
        others.push_back(backup);
    }
    std::sort(others.begin(), others.end(), [](const Backup &left, const Backup &right) {
        return std::tie(left.stamp, left.attempt) > std::tie(right.stamp, right.attempt);
    });
    for (size_t index = keptBackupCount - 1; index < others.size(); ++index) {
        if (!QDir(others[index].path).removeRecursively()) {
            record(QStringLiteral("swiftdata_store_backup_prune_failed"),
                {{QStringLiteral("backup"), QFileInfo(others[index].path).fileName()}});
        }
    }
}

bool TranscriptionStoreOpener::isCorruptionError(const StoreError &error)
{
    // The result code decides first, so that a busy, locked or full database is
    // never taken for a damaged one.
    if (error.isCorruption())
        return true;
    if (error.excludesCorruption())
        return false;
    if (textSuggestsCorruption(error.description))
        return true;
    return error.failureReason && textSuggestsCorruption(*error.failureReason);
}

QStringList TranscriptionStoreOpener::storeFiles(const QString &storePath)
{
    return {storePath, storePath + QStringLiteral("-wal"), storePath + QStringLiteral("-shm"),
        storePath + QStringLiteral("-journal")};
}

void TranscriptionStoreOpener::removeStoreFiles(const QString &storePath)
{
    for (const QString &file : storeFiles(storePath)) {
        if (QFileInfo::exists(file))
            QFile::remove(file);
    }
}

QString TranscriptionStoreOpener::sanitizedDiagnosticText(const QString &text, int maxLength)
{
    static const QRegularExpression userPaths(QStringLiteral(
        R"((?:/Users/[^/\s]+/|/private/var/|/var/|/Volumes/[^/\s]+/|/home/[^/\s]+/|/root/|/run/user/\d+/|/media/[^/\s]+/[^/\s]+/|/mnt/[^/\s]+/|/tmp/)([^\s]+))"));
    QString result = text.size() > maxLength ? text.left(maxLength) : text;
    result.replace(userPaths, QStringLiteral("…/\\1"));
    return result;
}

} // namespace murmelo
