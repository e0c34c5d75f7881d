#include "History/HistoryDatabase.h"

#include "History/HistoryFileModes.h"
#include "Support/EnumStrings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <cmath>

namespace murmelo {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double referenceDateOffset = 978307200.0;

constexpr int schemaVersion = 1;

const char *const schemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS ZTRANSCRIPTENTITY ("
    " Z_PK INTEGER PRIMARY KEY, ZID TEXT, ZTEXT TEXT, ZCREATEDAT REAL, ZUPDATEDAT REAL, ZDURATION REAL,"
    " ZAUDIODURATION REAL, ZSTATUS TEXT, ZORIGIN TEXT, ZPOSTPROCESSINGMETHOD TEXT, ZERRORMESSAGE TEXT, ZTAGS "
    "TEXT,"
    " ZLANGUAGECODE TEXT, ZISREDACTED INTEGER, ZAUDIOFILEID TEXT, ZAUDIO INTEGER, ZRAWTRANSCRIPTTEXT TEXT,"
    " ZCLEANEDTEXT TEXT, ZLLMPROCESSEDTEXT TEXT, ZSPEAKERLABELEDTRANSCRIPTTEXT TEXT, ZMEETINGNOTESMARKDOWN "
    "TEXT,"
    " ZLLMMODELID TEXT, ZLLMPROMPT TEXT, ZLLMPROMPTPRESET TEXT, ZLLMSETTINGS BLOB, ZTARGETAPPBUNDLEID TEXT,"
    " ZTARGETAPPNAME TEXT, ZTARGETAPPSTABLEKEY TEXT, ZTARGETAPPPROCESSID INTEGER, ZTARGETAPPDETECTIONSOURCE "
    "TEXT,"
    " ZTARGETAPPDETECTIONSTATUS TEXT, ZTARGETDECISIONID TEXT, ZMATCHEDRULEID TEXT, ZMATCHEDRULEMATCHTYPE "
    "TEXT,"
    " ZMATCHEDTEMPLATEID TEXT, ZMATCHEDTEMPLATEFAMILY TEXT, ZASRPROCESSINGDURATIONMS INTEGER,"
    " ZLLMPROCESSINGDURATIONMS INTEGER)",
    "CREATE UNIQUE INDEX IF NOT EXISTS ZTRANSCRIPTENTITY_ZID ON ZTRANSCRIPTENTITY (ZID)",
    // The history page order; the row id at the end of each entry breaks ties.
    "CREATE INDEX IF NOT EXISTS ZTRANSCRIPTENTITY_PAGE ON ZTRANSCRIPTENTITY (ZUPDATEDAT, ZCREATEDAT)",
    "CREATE INDEX IF NOT EXISTS ZTRANSCRIPTENTITY_AUDIOFILEID ON ZTRANSCRIPTENTITY (ZAUDIOFILEID, "
    "ZCREATEDAT)",
    "CREATE TABLE IF NOT EXISTS ZAUDIOASSETENTITY ("
    " Z_PK INTEGER PRIMARY KEY, ZID TEXT, ZFILEIDENTIFIER TEXT, ZFILEBOOKMARK BLOB, ZDURATION REAL, ZORIGIN "
    "TEXT,"
    " ZCHECKSUM TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS ZAUDIOASSETENTITY_ZID ON ZAUDIOASSETENTITY (ZID)",
    "CREATE UNIQUE INDEX IF NOT EXISTS ZAUDIOASSETENTITY_ZFILEIDENTIFIER ON ZAUDIOASSETENTITY "
    "(ZFILEIDENTIFIER)",
};

// Every column but Z_PK, in field order; Z_PK is read first and written by SQLite.
const QString transcriptColumns = QStringLiteral(
    "ZID, ZTEXT, ZCREATEDAT, ZUPDATEDAT, ZDURATION, ZAUDIODURATION, ZSTATUS, ZORIGIN, ZPOSTPROCESSINGMETHOD,"
    " ZERRORMESSAGE, ZTAGS, ZLANGUAGECODE, ZISREDACTED, ZAUDIOFILEID, ZAUDIO, ZRAWTRANSCRIPTTEXT, "
    "ZCLEANEDTEXT,"
    " ZLLMPROCESSEDTEXT, ZSPEAKERLABELEDTRANSCRIPTTEXT, ZMEETINGNOTESMARKDOWN, ZLLMMODELID, ZLLMPROMPT,"
    " ZLLMPROMPTPRESET, ZLLMSETTINGS, ZTARGETAPPBUNDLEID, ZTARGETAPPNAME, ZTARGETAPPSTABLEKEY, "
    "ZTARGETAPPPROCESSID,"
    " ZTARGETAPPDETECTIONSOURCE, ZTARGETAPPDETECTIONSTATUS, ZTARGETDECISIONID, ZMATCHEDRULEID, "
    "ZMATCHEDRULEMATCHTYPE,"
    " ZMATCHEDTEMPLATEID, ZMATCHEDTEMPLATEFAMILY, ZASRPROCESSINGDURATIONMS, ZLLMPROCESSINGDURATIONMS");
constexpr int transcriptColumnCount = 37;

const QString assetColumns
    = QStringLiteral("ZID, ZFILEIDENTIFIER, ZFILEBOOKMARK, ZDURATION, ZORIGIN, ZCHECKSUM");
constexpr int assetColumnCount = 6;

QString selectTranscripts(const QString &tail)
{
    return QStringLiteral("SELECT Z_PK, ") + transcriptColumns + QStringLiteral(" FROM ZTRANSCRIPTENTITY ")
        + tail;
}

// The history order. NULL sorts below every value, so rows without a time come last.
const QString pageOrder = QStringLiteral("ZUPDATEDAT DESC, ZCREATEDAT DESC, Z_PK DESC");

// One range of the history order: the rows meeting `condition` (all rows when it is
// empty), in order, with the page size as the last parameter.
QString pageSegment(const QString &condition)
{
    const QString where = condition.isEmpty() ? QString() : QStringLiteral("WHERE ") + condition + u' ';
    return selectTranscripts(where + QStringLiteral("ORDER BY ") + pageOrder + QStringLiteral(" LIMIT ?"));
}

QString selectAssets(const QString &tail)
{
    return QStringLiteral("SELECT Z_PK, ") + assetColumns + QStringLiteral(" FROM ZAUDIOASSETENTITY ") + tail;
}

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

QString assignments(const QString &columns)
{
    QStringList parts;
    for (const QString &column : columns.split(QLatin1Char(',')))
        parts.append(column.trimmed() + QStringLiteral(" = ?"));
    return parts.join(QStringLiteral(", "));
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFrom(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull() && *text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString tagsText(const QStringList &tags)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

QStringList tagsFrom(const std::optional<QString> &text)
{
    QStringList tags;
    if (!text)
        return tags;
    for (const QJsonValue &value : QJsonDocument::fromJson(text->toUtf8()).array())
        tags.append(value.toString());
    return tags;
}

std::optional<qint64> widened(const std::optional<qint32> &value)
{
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

template <typename E> std::optional<QString> rawOrNull(const std::optional<E> &value)
{
    return value ? std::optional<QString>(enumToString(*value)) : std::nullopt;
}

// False for a stored value outside the enumeration.
template <typename E> bool readRaw(const std::optional<QString> &text, std::optional<E> &value)
{
    if (!text) {
        value.reset();
        return true;
    }
    value = enumFromString<E>(*text);
    return value.has_value();
}

std::optional<QString> uuidTextOrNull(const std::optional<QUuid> &id)
{
    return id ? std::optional<QString>(uuidText(*id)) : std::nullopt;
}

void bindTranscript(SqliteStatement &s, const TranscriptEntity &e)
{
    int i = 1;
    s.bind(i++, uuidText(e.id));
    s.bind(i++, e.text);
    s.bind(i++, HistoryDatabase::referenceSeconds(e.createdAt));
    s.bind(i++,
        e.updatedAt ? std::optional<double>(HistoryDatabase::referenceSeconds(*e.updatedAt)) : std::nullopt);
    s.bind(i++, e.duration);
    s.bind(i++, e.audioDuration);
    s.bind(i++, enumToString(e.status));
    s.bind(i++, enumToString(e.origin));
    s.bind(i++, e.postProcessingMethod);
    s.bind(i++, e.errorMessage);
    s.bind(i++, tagsText(e.tags));
    s.bind(i++, e.languageCode);
    s.bind(i++, qint64(e.isRedacted ? 1 : 0));
    s.bind(i++, e.audioFileID);
    s.bind(i++, e.audio);
    s.bind(i++, e.rawTranscriptText);
    s.bind(i++, e.cleanedText);
    s.bind(i++, e.llmProcessedText);
    s.bind(i++, e.speakerLabeledTranscriptText);
    s.bind(i++, e.meetingNotesMarkdown);
    s.bind(i++, e.llmModelID);
    s.bind(i++, e.llmPrompt);
    s.bind(i++, e.llmPromptPreset);
    s.bind(i++, e.llmSettings);
    s.bind(i++, e.targetAppBundleID);
    s.bind(i++, e.targetAppName);
    s.bind(i++, e.targetAppStableKey);
    s.bind(i++, widened(e.targetAppProcessID));
    s.bind(i++, rawOrNull(e.targetAppDetectionSource));
    s.bind(i++, rawOrNull(e.targetAppDetectionStatus));
    s.bind(i++, uuidTextOrNull(e.targetDecisionID));
    s.bind(i++, uuidTextOrNull(e.matchedRuleID));
    s.bind(i++, e.matchedRuleMatchType);
    s.bind(i++, uuidTextOrNull(e.matchedTemplateID));
    s.bind(i++, e.matchedTemplateFamily);
    s.bind(i++, e.asrProcessingDurationMs);
    s.bind(i++, e.llmProcessingDurationMs);
}

// Nothing for a row whose identity, creation time, status or origin cannot be read.
std::optional<TranscriptEntity> readTranscript(const SqliteStatement &s)
{
    // The identity comes from the row; no new one is made for it.
    TranscriptEntity e {.primaryKey = s.int64(0), .id = QUuid()};
    int i = 1;
    const auto id = uuidFrom(s.optionalText(i++));
    e.text = s.optionalText(i++).value_or(QString());
    const auto createdAt = s.optionalReal(i++);
    if (const auto updatedAt = s.optionalReal(i++))
        e.updatedAt = HistoryDatabase::dateFromReferenceSeconds(*updatedAt);
    e.duration = s.real(i++);
    e.audioDuration = s.optionalReal(i++);
    const auto status = enumFromString<TranscriptStatus>(s.text(i++));
    const auto origin = enumFromString<TranscriptionOrigin>(s.text(i++));
    if (!id || !createdAt || !status || !origin)
        return std::nullopt;
    e.id = *id;
    e.createdAt = HistoryDatabase::dateFromReferenceSeconds(*createdAt);
    e.status = *status;
    e.origin = *origin;
    e.postProcessingMethod = s.optionalText(i++);
    e.errorMessage = s.optionalText(i++);
    e.tags = tagsFrom(s.optionalText(i++));
    e.languageCode = s.optionalText(i++);
    e.isRedacted = s.int64(i++) != 0;
    e.audioFileID = s.optionalText(i++);
    e.audio = s.optionalInt64(i++);
    e.rawTranscriptText = s.optionalText(i++);
    e.cleanedText = s.optionalText(i++);
    e.llmProcessedText = s.optionalText(i++);
    e.speakerLabeledTranscriptText = s.optionalText(i++);
    e.meetingNotesMarkdown = s.optionalText(i++);
    e.llmModelID = s.optionalText(i++);
    e.llmPrompt = s.optionalText(i++);
    e.llmPromptPreset = s.optionalText(i++);
    e.llmSettings = s.optionalBlob(i++);
    e.targetAppBundleID = s.optionalText(i++);
    e.targetAppName = s.optionalText(i++);
    e.targetAppStableKey = s.optionalText(i++);
    if (const auto pid = s.optionalInt64(i++))
        e.targetAppProcessID = qint32(*pid);
    if (!readRaw(s.optionalText(i++), e.targetAppDetectionSource)
        || !readRaw(s.optionalText(i++), e.targetAppDetectionStatus))
        return std::nullopt;
    e.targetDecisionID = uuidFrom(s.optionalText(i++));
    e.matchedRuleID = uuidFrom(s.optionalText(i++));
    e.matchedRuleMatchType = s.optionalText(i++);
    e.matchedTemplateID = uuidFrom(s.optionalText(i++));
    e.matchedTemplateFamily = s.optionalText(i++);
    e.asrProcessingDurationMs = s.optionalInt64(i++);
    e.llmProcessingDurationMs = s.optionalInt64(i++);
    return e;
}

// Where a row of a transcript query stands in the history order.
HistoryPageKey pageKey(const SqliteStatement &s)
{
    return {.updatedAt = s.optionalReal(4), .createdAt = s.optionalReal(3), .primaryKey = s.int64(0)};
}

void bindAsset(SqliteStatement &s, const AudioAssetEntity &a)
{
    s.bind(1, uuidText(a.id));
    s.bind(2, a.fileIdentifier);
    s.bind(3, a.fileBookmark);
    s.bind(4, a.duration);
    s.bind(5, enumToString(a.origin));
    s.bind(6, a.checksum);
}

std::optional<AudioAssetEntity> readAsset(const SqliteStatement &s)
{
    AudioAssetEntity a {.primaryKey = s.int64(0), .id = QUuid()};
    const auto id = uuidFrom(s.optionalText(1));
    const auto origin = enumFromString<TranscriptionOrigin>(s.text(5));
    if (!id || !origin)
        return std::nullopt;
    a.id = *id;
    a.fileIdentifier = s.text(2);
    a.fileBookmark = s.optionalBlob(3);
    a.duration = s.real(4);
    a.origin = *origin;
    a.checksum = s.optionalText(6);
    return a;
}

StoreError unreadableRow(const char *table, qint64 primaryKey)
{
    return StoreError::history(
        1, QStringLiteral("Row %1 of %2 cannot be read").arg(primaryKey).arg(QLatin1String(table)));
}

} // namespace

HistoryDatabase::HistoryDatabase(SqliteConnection connection)
    : m_connection(std::move(connection))
{
}

std::unique_ptr<HistoryDatabase> HistoryDatabase::open(const QString &path)
{
    // SQLite gives its "-wal", "-shm" and "-journal" files the database file's mode.
    HistoryFileModes::createPrivateFileIfMissing(path);
    for (const QString &suffix :
        {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFileInfo::exists(path + suffix))
            HistoryFileModes::restrictFile(path + suffix);
    }
    auto connection
        = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!connection)
        throw connection.error();
    // SQLite quietly falls back to reading only when the file refuses writing; every
    // save would then fail, so such a file is not opened as the store.
    if (sqlite3_db_readonly(connection->handle(), "main") == 1)
        throw StoreError::notWritable(path);
    std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(std::move(*connection)));
    database->m_connection.setBusyTimeout(5000);
    // Reading the header here is what tells a damaged file or a file that is not a
    // database apart from a healthy one.
    database->m_connection.execOrThrow(QStringLiteral("PRAGMA journal_mode=WAL"));
    // Committed rows survive a crash of the program and of the machine.
    database->m_connection.execOrThrow(QStringLiteral("PRAGMA synchronous=FULL"));
    database->createSchema();
    return database;
}

std::unique_ptr<HistoryDatabase> HistoryDatabase::openReadOnly(const QString &path)
{
    auto connection = SqliteConnection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!connection)
        throw connection.error();
    std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(std::move(*connection)));
    database->m_connection.setBusyTimeout(5000);
    return database;
}

void HistoryDatabase::verifyIntegrity()
{
    const QString context = QStringLiteral("Checking the database failed");
    // One finding is enough to know the file is damaged.
    SqliteStatement check(m_connection, QStringLiteral("PRAGMA quick_check(1)"));
    if (!check.isValid())
        throw m_connection.error(check.resultCode(), context);
    const int result = check.step();
    if (result != SQLITE_ROW)
        throw m_connection.error(result, context);
    const QString finding = check.text(0);
    if (finding != QLatin1String("ok"))
        throw StoreError::damaged(finding.simplified().left(200), path());
}

void HistoryDatabase::createSchema()
{
    beginWrite();
    try {
        for (const char *sql : schemaStatements)
            m_connection.execOrThrow(QString::fromLatin1(sql));
        SqliteStatement version(m_connection, QStringLiteral("PRAGMA user_version"));
        if (version.step() == SQLITE_ROW && version.int64(0) == 0)
            m_connection.execOrThrow(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

SqliteStatement &HistoryDatabase::statement(const QString &sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        auto prepared = std::make_shared<SqliteStatement>(m_connection, sql);
        if (!prepared->isValid())
            throw m_connection.error(prepared->resultCode(), QStringLiteral("Preparing a statement failed"));
        found = m_statements.insert(sql, prepared);
    }
    SqliteStatement &prepared = **found;
    prepared.reset();
    return prepared;
}

void HistoryDatabase::runToCompletion(SqliteStatement &statement, const QString &context)
{
    const int result = statement.step();
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        throw m_connection.error(result, context);
    statement.reset();
}

void HistoryDatabase::beginWrite()
{
    m_connection.execOrThrow(QStringLiteral("BEGIN IMMEDIATE"));
}

void HistoryDatabase::beginRead()
{
    m_connection.execOrThrow(QStringLiteral("BEGIN"));
}

void HistoryDatabase::commit()
{
    m_connection.execOrThrow(QStringLiteral("COMMIT"));
}

void HistoryDatabase::rollback() noexcept
{
    if (!sqlite3_get_autocommit(m_connection.handle()))
        m_connection.exec(QStringLiteral("ROLLBACK"));
}

QList<TranscriptEntity> HistoryDatabase::readTranscripts(SqliteStatement &s, const QString &context)
{
    QList<TranscriptEntity> rows;
    int result = SQLITE_OK;
    while ((result = s.step()) == SQLITE_ROW) {
        auto row = readTranscript(s);
        if (!row)
            throw unreadableRow("ZTRANSCRIPTENTITY", s.int64(0));
        rows.append(std::move(*row));
    }
    if (result != SQLITE_DONE)
        throw m_connection.error(result, context);
    s.reset();
    return rows;
}

void HistoryDatabase::readPageRows(SqliteStatement &s, int limit, QList<PageRow> &rows)
{
    s.bind(s.parameterCount(), qint64(limit));
    int result = SQLITE_OK;
    while ((result = s.step()) == SQLITE_ROW)
        rows.append({pageKey(s), readTranscript(s)});
    if (result != SQLITE_DONE)
        throw m_connection.error(result, QStringLiteral("Fetching the history page failed"));
    s.reset();
}

QList<HistoryDatabase::PageRow> HistoryDatabase::fetchLatest(int limit, int offset)
{
    SqliteStatement &s = statement(
        selectTranscripts(QStringLiteral("ORDER BY ") + pageOrder + QStringLiteral(" LIMIT ? OFFSET ?")));
    s.bind(1, qint64(limit));
    s.bind(2, qint64(offset));
    QList<PageRow> rows;
    int result = SQLITE_OK;
    while ((result = s.step()) == SQLITE_ROW)
        rows.append({pageKey(s), readTranscript(s)});
    if (result != SQLITE_DONE)
        throw m_connection.error(result, QStringLiteral("Fetching the history page failed"));
    s.reset();
    return rows;
}

QList<HistoryDatabase::PageRow> HistoryDatabase::fetchLatestAfter(
    int limit, const std::optional<HistoryPageKey> &after)
{
    QList<PageRow> rows;
    if (limit <= 0)
        return rows;
    if (!after) {
        readPageRows(statement(pageSegment(QString())), limit, rows);
        return rows;
    }
    // The rows after the key, in order, are these ranges one after another; each is
    // one seek in the page index. SQL comparisons never match a missing value, so
    // the missing ones (last in the order) get ranges of their own.
    struct Segment {
        const char *condition;
        bool needsUpdatedAt;
        bool needsCreatedAt;
    };
    static const Segment segments[] = {
        {"ZUPDATEDAT IS ?1 AND ZCREATEDAT IS ?2 AND Z_PK < ?3", false, false},
        {"ZUPDATEDAT IS ?1 AND ZCREATEDAT < ?2", false, true},
        {"ZUPDATEDAT IS ?1 AND ZCREATEDAT IS NULL", false, true},
        {"ZUPDATEDAT < ?1", true, false},
        {"ZUPDATEDAT IS NULL", true, false},
    };
    for (const Segment &segment : segments) {
        if (rows.size() >= limit)
            break;
        if ((segment.needsUpdatedAt && !after->updatedAt) || (segment.needsCreatedAt && !after->createdAt))
            continue;
        SqliteStatement &s = statement(pageSegment(QString::fromLatin1(segment.condition)));
        const int parameters = s.parameterCount() - 1; // the last one is the limit
        if (parameters >= 1)
            s.bind(1, after->updatedAt);
        if (parameters >= 2)
            s.bind(2, after->createdAt);
        if (parameters >= 3)
            s.bind(3, after->primaryKey);
        readPageRows(s, int(limit - rows.size()), rows);
    }
    return rows;
}

std::optional<TranscriptEntity> HistoryDatabase::latestTranscript(const QString &audioFileID)
{
    SqliteStatement &s = statement(selectTranscripts(
        QStringLiteral("WHERE ZAUDIOFILEID = ? ORDER BY ZCREATEDAT DESC, Z_PK DESC LIMIT 1")));
    s.bind(1, audioFileID);
    const auto rows = readTranscripts(s, QStringLiteral("Looking up a transcript failed"));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

bool HistoryDatabase::hasTranscript(const QString &audioFileID)
{
    SqliteStatement &s
        = statement(QStringLiteral("SELECT 1 FROM ZTRANSCRIPTENTITY WHERE ZAUDIOFILEID = ? LIMIT 1"));
    s.bind(1, audioFileID);
    const int result = s.step();
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        throw m_connection.error(result, QStringLiteral("Looking up a transcript failed"));
    s.reset();
    return result == SQLITE_ROW;
}

QList<TranscriptEntity> HistoryDatabase::transcripts(const QString &audioFileID)
{
    SqliteStatement &s = statement(
        selectTranscripts(QStringLiteral("WHERE ZAUDIOFILEID = ? ORDER BY ZCREATEDAT DESC, Z_PK DESC")));
    s.bind(1, audioFileID);
    return readTranscripts(s, QStringLiteral("Fetching transcripts failed"));
}

std::optional<TranscriptEntity> HistoryDatabase::transcript(const QUuid &id)
{
    SqliteStatement &s = statement(selectTranscripts(QStringLiteral("WHERE ZID = ? LIMIT 1")));
    s.bind(1, uuidText(id));
    const auto rows = readTranscripts(s, QStringLiteral("Looking up a transcript failed"));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<TranscriptEntity> HistoryDatabase::allTranscripts()
{
    SqliteStatement &s = statement(selectTranscripts(QString()));
    return readTranscripts(s, QStringLiteral("Fetching transcripts failed"));
}

qint64 HistoryDatabase::transcriptCount()
{
    SqliteStatement &s = statement(QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY"));
    const int result = s.step();
    if (result != SQLITE_ROW)
        throw m_connection.error(result, QStringLiteral("Counting transcripts failed"));
    const qint64 count = s.int64(0);
    s.reset();
    return count;
}

std::optional<AudioAssetEntity> HistoryDatabase::audioAsset(const QString &fileIdentifier)
{
    SqliteStatement &s = statement(selectAssets(QStringLiteral("WHERE ZFILEIDENTIFIER = ? LIMIT 1")));
    s.bind(1, fileIdentifier);
    const int result = s.step();
    if (result == SQLITE_DONE) {
        s.reset();
        return std::nullopt;
    }
    if (result != SQLITE_ROW)
        throw m_connection.error(result, QStringLiteral("Looking up an audio asset failed"));
    auto asset = readAsset(s);
    if (!asset)
        throw unreadableRow("ZAUDIOASSETENTITY", s.int64(0));
    s.reset();
    return asset;
}

QList<AudioAssetEntity> HistoryDatabase::allAudioAssets()
{
    SqliteStatement &s = statement(selectAssets(QString()));
    QList<AudioAssetEntity> assets;
    int result = SQLITE_OK;
    while ((result = s.step()) == SQLITE_ROW) {
        auto asset = readAsset(s);
        if (!asset)
            throw unreadableRow("ZAUDIOASSETENTITY", s.int64(0));
        assets.append(std::move(*asset));
    }
    if (result != SQLITE_DONE)
        throw m_connection.error(result, QStringLiteral("Fetching audio assets failed"));
    s.reset();
    return assets;
}

void HistoryDatabase::insert(TranscriptEntity &entity)
{
    SqliteStatement &s = statement(QStringLiteral("INSERT INTO ZTRANSCRIPTENTITY (") + transcriptColumns
        + QStringLiteral(") VALUES (") + placeholders(transcriptColumnCount) + QStringLiteral(")"));
    bindTranscript(s, entity);
    runToCompletion(s, QStringLiteral("Inserting a transcript failed"));
    entity.primaryKey = m_connection.lastInsertRowID();
}

void HistoryDatabase::update(const TranscriptEntity &entity)
{
    SqliteStatement &s = statement(QStringLiteral("UPDATE ZTRANSCRIPTENTITY SET ")
        + assignments(transcriptColumns) + QStringLiteral(" WHERE Z_PK = ?"));
    bindTranscript(s, entity);
    s.bind(transcriptColumnCount + 1, entity.primaryKey);
    runToCompletion(s, QStringLiteral("Updating a transcript failed"));
}

void HistoryDatabase::remove(const TranscriptEntity &entity)
{
    SqliteStatement &s = statement(QStringLiteral("DELETE FROM ZTRANSCRIPTENTITY WHERE Z_PK = ?"));
    s.bind(1, entity.primaryKey);
    runToCompletion(s, QStringLiteral("Deleting a transcript failed"));
}

void HistoryDatabase::removeAllTranscripts()
{
    runToCompletion(statement(QStringLiteral("DELETE FROM ZTRANSCRIPTENTITY")),
        QStringLiteral("Deleting transcripts failed"));
}

void HistoryDatabase::removeAllAudioAssets()
{
    runToCompletion(statement(QStringLiteral("DELETE FROM ZAUDIOASSETENTITY")),
        QStringLiteral("Deleting audio assets failed"));
}

qint64 HistoryDatabase::removeRedundantPendingTranscripts()
{
    SqliteStatement &s = statement(QStringLiteral(
        "DELETE FROM ZTRANSCRIPTENTITY WHERE ZSTATUS IN ('pending', 'error') AND ZAUDIOFILEID IN"
        " (SELECT ZAUDIOFILEID FROM ZTRANSCRIPTENTITY WHERE ZSTATUS = 'ready' AND ZAUDIOFILEID IS NOT "
        "NULL)"));
    runToCompletion(s, QStringLiteral("Deleting redundant pending transcripts failed"));
    return m_connection.changes();
}

void HistoryDatabase::insert(AudioAssetEntity &asset)
{
    SqliteStatement &s = statement(QStringLiteral("INSERT INTO ZAUDIOASSETENTITY (") + assetColumns
        + QStringLiteral(") VALUES (") + placeholders(assetColumnCount) + QStringLiteral(")"));
    bindAsset(s, asset);
    runToCompletion(s, QStringLiteral("Inserting an audio asset failed"));
    asset.primaryKey = m_connection.lastInsertRowID();
}

void HistoryDatabase::update(const AudioAssetEntity &asset)
{
    SqliteStatement &s = statement(QStringLiteral("UPDATE ZAUDIOASSETENTITY SET ") + assignments(assetColumns)
        + QStringLiteral(" WHERE Z_PK = ?"));
    bindAsset(s, asset);
    s.bind(assetColumnCount + 1, asset.primaryKey);
    runToCompletion(s, QStringLiteral("Updating an audio asset failed"));
}

void HistoryDatabase::remove(const AudioAssetEntity &asset)
{
    SqliteStatement &s = statement(QStringLiteral("DELETE FROM ZAUDIOASSETENTITY WHERE Z_PK = ?"));
    s.bind(1, asset.primaryKey);
    runToCompletion(s, QStringLiteral("Deleting an audio asset failed"));
}

double HistoryDatabase::referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

QDateTime HistoryDatabase::dateFromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + referenceDateOffset) * 1000.0)), Qt::UTC);
}

} // namespace murmelo
