#include "HistoryTestSupport.h"

#include "History/HistoryBackupRecord.h"
#include "History/SqliteConnection.h"
#include "History/TranscriptionStore.h"
#include "History/TranscriptionStoreOpener.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

template <typename T> T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is not a database at all.
void makeGarbage(const QString &path)
{
    writeAll(path, QByteArray("this is not a database ") + QByteArray(8000, '\x5a'));
}

// A real database whose schema page was overwritten.
void makeDamagedDatabase(const QString &path)
{
    createEmptyHistoryDatabase(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(100);
    file.write(QByteArray(3000, '\xff'));
}

struct DamageCase {
    const char *name;
    void (*damage)(const QString &);
};

void PrintTo(const DamageCase &c, std::ostream *out)
{
    *out << c.name;
}

class CorruptionRecoveryTest : public ::testing::TestWithParam<DamageCase> { };

TEST_P(CorruptionRecoveryTest, DamagedFileIsBackedUpThenReplacedByAFreshOne)
{
    StoreFixture fixture;
    GetParam().damage(fixture.databasePath());
    const QByteArray original = readAll(fixture.databasePath());

    TranscriptionStore store(fixture.environment());
    ASSERT_TRUE(await(store.waitUntilOpened()));

    EXPECT_EQ(fixture.sink->eventNames(),
        (QStringList {QStringLiteral("swiftdata_store_init_begin"), QStringLiteral("swiftdata_store_init_ok"),
            QStringLiteral("swiftdata_store_init_failed"),
            QStringLiteral("swiftdata_store_corruption_suspected"),
            QStringLiteral("swiftdata_store_backup_created"), QStringLiteral("swiftdata_store_init_ok")}));
    EXPECT_EQ(fixture.sink->reportCodes(), QStringList {QStringLiteral("store_init_failed_file")});
    ASSERT_EQ(fixture.sink->events(QStringLiteral("swiftdata_store_backup_created")).size(), 1u);
    const auto backupEvent = fixture.sink->events(QStringLiteral("swiftdata_store_backup_created")).front();
    EXPECT_EQ(backupEvent.fields.value(QStringLiteral("reason")),
        DiagnosticsJSONValue(QStringLiteral("corruption_suspected")));
    EXPECT_EQ(backupEvent.fields.value(QStringLiteral("backup")),
        DiagnosticsJSONValue(QStringLiteral("MurmeloHistoryBackup-2026-01-01T00-00-00Z")));

    const auto backup = store.lastBackupURL();
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup,
        fixture.databaseFolder() + QStringLiteral("/Backups/MurmeloHistoryBackup-2026-01-01T00-00-00Z"));
    EXPECT_EQ(readAll(*backup + QStringLiteral("/murmelo.sqlite")), original);
    EXPECT_TRUE(store.hasLastBackup());
    EXPECT_EQ(fixture.bookkeeping->lastBackupPath(), backup);

    EXPECT_EQ(await(store.totalCount()), 0);
    EXPECT_TRUE(await(
        store.createReadyTranscriptAsync(
            {.text = QStringLiteral("after"), .timestamp = QDateTime::currentDateTimeUtc(), .duration = 1}))
                    .has_value());
}

INSTANTIATE_TEST_SUITE_P(Damage, CorruptionRecoveryTest,
    ::testing::Values(DamageCase {"notADatabase", &makeGarbage},
        DamageCase {"damagedSchemaPage", &makeDamagedDatabase},
        // Opening reads no index page: only the quick check at opening finds it.
        DamageCase {"damagedIndexPage", [](const QString &path) { createHistoryWithDamagedIndex(path); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StoreOpeningFailureTest, BackupThatFailsKeepsTheDamagedFileAndTheStoreClosed)
{
    StoreFixture fixture;
    makeGarbage(fixture.databasePath());
    const QByteArray original = readAll(fixture.databasePath());
    // "Backups" cannot be created as a folder.
    writeAll(fixture.databaseFolder() + QStringLiteral("/Backups"), QByteArray("in the way"));

    TranscriptionStore store(fixture.environment());
    EXPECT_FALSE(await(store.waitUntilOpened()));
    EXPECT_TRUE(store.isUnavailable());

    EXPECT_EQ(readAll(fixture.databasePath()), original) << "nothing is removed without a complete backup";
    EXPECT_TRUE(fixture.sink->eventNames().contains(QStringLiteral("swiftdata_store_backup_failed")));
    EXPECT_EQ(fixture.sink->eventNames().back(), QStringLiteral("swiftdata_store_init_failed"));
    EXPECT_EQ(fixture.sink->events().back().fields.value(QStringLiteral("storage")),
        DiagnosticsJSONValue(QStringLiteral("no_fallback")));
    EXPECT_EQ(fixture.sink->reportCodes(),
        (QStringList {
            QStringLiteral("store_init_failed_file"), QStringLiteral("store_init_failed_no_fallback")}));
    EXPECT_FALSE(store.hasLastBackup());
}

TEST(StoreOpeningFailureTest, LockedDatabaseIsNeverTakenForADamagedOne)
{
    StoreFixture fixture;
    createEmptyHistoryDatabase(fixture.databasePath());
    insertFixtureRow(
        fixture.databasePath(), {.text = QStringLiteral("precious"), .status = QStringLiteral("ready")});
    auto holder = SqliteConnection::open(fixture.databasePath(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(holder.has_value());
    ASSERT_EQ(holder->exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")), SQLITE_OK);
    ASSERT_EQ(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);

    auto environment = fixture.environment();
    environment.firstReopenDelay = std::chrono::hours(1);
    TranscriptionStore store(environment);
    EXPECT_FALSE(await(store.waitUntilOpened()));
    EXPECT_TRUE(store.isWaitingToReopen()) << "a lock goes away; the history is not closed for the run";
    EXPECT_FALSE(store.isUnavailable());
    holder->exec(QStringLiteral("COMMIT"));

    EXPECT_FALSE(fixture.sink->eventNames().contains(QStringLiteral("swiftdata_store_corruption_suspected")));
    EXPECT_FALSE(QDir(fixture.databaseFolder() + QStringLiteral("/Backups")).exists());
    EXPECT_EQ(fixture.sink->reportCodes(),
        (QStringList {
            QStringLiteral("store_init_failed_file"), QStringLiteral("store_init_failed_no_fallback")}));
    EXPECT_EQ(fixture.sink->reports().front().underlyingError->code & 0xff, SQLITE_BUSY);
    holder = SqliteConnection::open(fixture.databasePath(), SQLITE_OPEN_READONLY);
    EXPECT_EQ(
        queryInteger(fixture.databasePath(), QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY")), 1);
}

TEST(StoreOpeningPreflightTest, FoundIssuesAreBackedUpBeforeOpening)
{
    StoreFixture fixture;
    createEmptyHistoryDatabase(fixture.databasePath());
    insertFixtureRow(
        fixture.databasePath(), {.text = QStringLiteral("x"), .status = QStringLiteral("ready"), .audio = 5});

    TranscriptionStore store(fixture.environment());
    ASSERT_TRUE(await(store.waitUntilOpened()));

    const QStringList names = fixture.sink->eventNames();
    const auto position = [&names](const char *name) { return names.indexOf(QString::fromLatin1(name)); };
    EXPECT_LT(position("swiftdata_store_preflight_repair_ok"), position("swiftdata_store_backup_created"));
    EXPECT_LT(
        position("swiftdata_store_backup_created"), position("swiftdata_store_preflight_integrity_detected"));
    EXPECT_LT(position("swiftdata_store_preflight_integrity_detected"), position("swiftdata_store_init_ok"));
    const auto detected
        = fixture.sink->events(QStringLiteral("swiftdata_store_preflight_integrity_detected")).front();
    EXPECT_EQ(detected.fields.value(QStringLiteral("orphaned_count")), DiagnosticsJSONValue(qint64(1)));
    EXPECT_EQ(detected.fields.value(QStringLiteral("repaired_count")), DiagnosticsJSONValue(qint64(1)));
    EXPECT_EQ(detected.fields.value(QStringLiteral("orphan_repair_failed")), DiagnosticsJSONValue(false));
    EXPECT_TRUE(fixture.sink->reports().empty());
    EXPECT_EQ(await(store.totalCount()), 1);
}

TEST(StoreOpeningPreflightTest, FailedRepairLeavesTheStoreClosedUntilItOpensAgain)
{
    StoreFixture fixture;
    createEmptyHistoryDatabase(fixture.databasePath());
    insertFixtureRow(
        fixture.databasePath(), {.text = QStringLiteral("x"), .status = QStringLiteral("ready"), .audio = 5});
    auto holder = SqliteConnection::open(fixture.databasePath(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(holder.has_value());
    ASSERT_EQ(holder->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);

    auto environment = fixture.environment();
    environment.firstReopenDelay = std::chrono::hours(1);
    TranscriptionStore store(environment);
    EXPECT_FALSE(await(store.waitUntilOpened()));
    // A repair fails for a lock held elsewhere: the next opening runs it again.
    EXPECT_TRUE(store.isWaitingToReopen());
    holder->exec(QStringLiteral("ROLLBACK"));

    EXPECT_EQ(fixture.sink->reportCodes(), QStringList {QStringLiteral("store_preflight_repair_failed")});
    EXPECT_FALSE(fixture.sink->reports().front().retryable);
    EXPECT_EQ(fixture.sink->eventNames().back(), QStringLiteral("swiftdata_store_init_failed"));
    EXPECT_EQ(fixture.sink->events().back().fields.value(QStringLiteral("storage")),
        DiagnosticsJSONValue(QStringLiteral("preflight_repair_failed")));
    EXPECT_FALSE(fixture.sink->eventNames().contains(QStringLiteral("swiftdata_store_init_ok")));
}

struct CorruptionTextCase {
    const char *name;
    const char *domain;
    int code;
    const char *description;
    bool isCorruption;
};

void PrintTo(const CorruptionTextCase &c, std::ostream *out)
{
    *out << c.name;
}

class CorruptionErrorTest : public ::testing::TestWithParam<CorruptionTextCase> { };

TEST_P(CorruptionErrorTest, ResultCodeDecidesBeforeText)
{
    const auto &c = GetParam();
    StoreError error;
    error.domain = QString::fromLatin1(c.domain);
    error.code = c.code;
    error.description = QString::fromLatin1(c.description);
    EXPECT_EQ(TranscriptionStoreOpener::isCorruptionError(error), c.isCorruption);
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptionErrorTest,
    ::testing::Values(CorruptionTextCase {"corruptCode", "SQLite", SQLITE_CORRUPT, "whatever", true},
        CorruptionTextCase {"notADatabaseCode", "SQLite", SQLITE_NOTADB, "whatever", true},
        CorruptionTextCase {
            "busyWithMalformedText", "SQLite", SQLITE_BUSY, "database disk image is malformed", false},
        CorruptionTextCase {"fullDisk", "SQLite", SQLITE_FULL, "file is not a database", false},
        CorruptionTextCase {"ioError", "SQLite", SQLITE_IOERR_READ, "corrupt sqlite", false},
        CorruptionTextCase {"otherDomainWords", "History", 1, "The SQLite file looks CORRUPT", true},
        CorruptionTextCase {"corruptWithoutSqlite", "History", 1, "corrupt bookmark", false},
        CorruptionTextCase {"otherDomainMalformed", "History", 1, "Database disk image is malformed", true}),
    [](const auto &info) { return std::string(info.param.name); });

struct SanitizeCase {
    const char *name;
    QString input;
    QString expected;
};

void PrintTo(const SanitizeCase &c, std::ostream *out)
{
    *out << c.name;
}

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> { };

TEST_P(SanitizeTest, HidesUserFolders)
{
    EXPECT_EQ(TranscriptionStoreOpener::sanitizedDiagnosticText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeTest,
    ::testing::Values(
        SanitizeCase {"macHomeWithSpace", QStringLiteral("at /Users/someone/Library/Application Support/x"),
            QStringLiteral("at …/Library/Application Support/x")},
        SanitizeCase {
            "privateVar", QStringLiteral("/private/var/folders/ab/T/x"), QStringLiteral("…/folders/ab/T/x")},
        SanitizeCase {
            "volumeWithSpace", QStringLiteral("/Volumes/My Disk/x"), QStringLiteral("/Volumes/My Disk/x")},
        SanitizeCase {"linuxHome",
            QStringLiteral("open /home/alice/.local/share/Murmelo/Database/murmelo.sqlite failed"),
            QStringLiteral("open …/.local/share/Murmelo/Database/murmelo.sqlite failed")},
        SanitizeCase {"runtimeFolder", QStringLiteral("/run/user/1000/murmelo/socket"),
            QStringLiteral("…/murmelo/socket")},
        SanitizeCase {
            "mountedMedia", QStringLiteral("/media/alice/USB/clip.wav"), QStringLiteral("…/clip.wav")},
        SanitizeCase {"cutFirst", QString(250, QLatin1Char('a')) + QStringLiteral(" /home/bob/secret"),
            QString(250, QLatin1Char('a')) + QStringLiteral(" /home")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BackupTest, MissingDatabaseMakesNoBackupEvenWithALog)
{
    StoreFixture fixture;
    auto environment = fixture.environment();
    HistoryBackupRecord record(fixture.bookkeeping);
    TranscriptionStoreOpener opener(environment, record);
    writeAll(fixture.databasePath() + QStringLiteral("-wal"), QByteArray("log"));

    EXPECT_EQ(opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("corruption_suspected")),
        std::nullopt);
    EXPECT_TRUE(fixture.sink->events().empty());
    EXPECT_FALSE(record.hasLastBackup());
}

TEST(BackupTest, CopiesTheFileAndTheCompanionsThatExist)
{
    StoreFixture fixture;
    auto environment = fixture.environment();
    HistoryBackupRecord record(fixture.bookkeeping);
    TranscriptionStoreOpener opener(environment, record);
    writeAll(fixture.databasePath(), QByteArray("main"));
    writeAll(fixture.databasePath() + QStringLiteral("-wal"), QByteArray("log"));

    const auto folder
        = opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("corruption_suspected"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(QDir(*folder).entryList(QDir::Files),
        (QStringList {QStringLiteral("murmelo.sqlite"), QStringLiteral("murmelo.sqlite-wal")}));
    EXPECT_EQ(readAll(*folder + QStringLiteral("/murmelo.sqlite-wal")), QByteArray("log"));
    EXPECT_EQ(record.lastBackupPath(), folder);
    EXPECT_EQ(fixture.bookkeeping->lastBackupPath(), folder);
}

TEST(BackupTest, BackupsInTheSameSecondEachGetTheirOwnCompleteFolder)
{
    StoreFixture fixture;
    auto environment = fixture.environment();
    HistoryBackupRecord record(fixture.bookkeeping);
    TranscriptionStoreOpener opener(environment, record);
    createEmptyHistoryDatabase(fixture.databasePath());
    const QString backups = fixture.databaseFolder() + QStringLiteral("/Backups/");

    const auto first
        = opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("preflight_integrity_detected"));
    insertFixtureRow(
        fixture.databasePath(), {.text = QStringLiteral("between"), .status = QStringLiteral("ready")});
    const auto second
        = opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("corruption_suspected"));
    const auto third
        = opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("corruption_suspected"));

    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, backups + QStringLiteral("MurmeloHistoryBackup-2026-01-01T00-00-00Z"));
    EXPECT_EQ(*second, backups + QStringLiteral("MurmeloHistoryBackup-2026-01-01T00-00-00Z-2"));
    EXPECT_EQ(*third, backups + QStringLiteral("MurmeloHistoryBackup-2026-01-01T00-00-00Z-3"));
    EXPECT_EQ(fixture.sink->eventNames(),
        (QStringList {QStringLiteral("swiftdata_store_backup_created"),
            QStringLiteral("swiftdata_store_backup_created"),
            QStringLiteral("swiftdata_store_backup_created")}));
    EXPECT_EQ(fixture.sink->events().at(1).fields.value(QStringLiteral("backup")),
        DiagnosticsJSONValue(QStringLiteral("MurmeloHistoryBackup-2026-01-01T00-00-00Z-2")));
    EXPECT_EQ(record.lastBackupPath(), third);
    // Each folder holds the files as they were at its own backup.
    const QString countRows = QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY");
    EXPECT_EQ(queryInteger(*first + QStringLiteral("/murmelo.sqlite"), countRows), 0);
    EXPECT_EQ(readAll(*second + QStringLiteral("/murmelo.sqlite")), readAll(fixture.databasePath()));
}

TEST(BackupRecordTest, RemembersOnlyFoldersThatStillExist)
{
    StoreFixture fixture;
    const QString folder = fixture.databaseFolder() + QStringLiteral("/Backups/MurmeloHistoryBackup-x");
    QDir().mkpath(folder);
    fixture.bookkeeping->setLastBackupPath(folder);

    HistoryBackupRecord before(fixture.bookkeeping);
    EXPECT_FALSE(before.hasLastBackup());
    EXPECT_EQ(before.lastBackupURL(), folder) << "the user defaults answer before the store has restored it";

    HistoryBackupRecord restored(fixture.bookkeeping);
    restored.restoreLastBackupPathIfNeeded();
    EXPECT_TRUE(restored.hasLastBackup());
    QDir(folder).removeRecursively();
    QCoro::waitFor(restored.refreshLastBackupAvailability());
    EXPECT_FALSE(restored.hasLastBackup());
    EXPECT_EQ(fixture.bookkeeping->lastBackupPath(), std::nullopt);

    fixture.bookkeeping->setLastBackupPath(folder);
    HistoryBackupRecord stale(fixture.bookkeeping);
    stale.restoreLastBackupPathIfNeeded();
    EXPECT_FALSE(stale.hasLastBackup());
    EXPECT_EQ(fixture.bookkeeping->lastBackupPath(), folder) << "a stale key stays until it is asked for";
    EXPECT_EQ(stale.lastBackupURL(), std::nullopt);
    EXPECT_EQ(fixture.bookkeeping->lastBackupPath(), std::nullopt);
}

} // namespace

TEST(BackupTest, OnlyTheNewestThreeBackupsStay)
{
    StoreFixture fixture;
    auto environment = fixture.environment();
    HistoryBackupRecord record(fixture.bookkeeping);
    TranscriptionStoreOpener opener(environment, record);
    createEmptyHistoryDatabase(fixture.databasePath());
    const QString backups = fixture.databaseFolder() + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkpath(backups + QStringLiteral("/Unrelated")));

    // Two in the same second ("-2" is newer than the plain name), then later seconds.
    QStringList made;
    for (int index = 0; index < 5; ++index) {
        if (index >= 2)
            fixture.clock->advance(std::chrono::seconds(index));
        const auto folder
            = opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("corruption_suspected"));
        ASSERT_TRUE(folder);
        made.append(QFileInfo(*folder).fileName());
    }
    QStringList expected = made.mid(2);
    expected.append(QStringLiteral("Unrelated"));
    expected.sort();
    EXPECT_EQ(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);

    // With the clock set back, the backup just made is kept and an older one goes.
    fixture.clock->setNow(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    const auto early
        = opener.backupStoreFiles(fixture.databasePath(), QStringLiteral("corruption_suspected"));
    ASSERT_TRUE(early);
    EXPECT_TRUE(QFileInfo::exists(*early));
    EXPECT_FALSE(QFileInfo::exists(backups + QLatin1Char('/') + made.at(2)));
    EXPECT_EQ(QDir(backups).entryList({QStringLiteral("MurmeloHistoryBackup-*")}, QDir::Dirs).size(), 3);
}
