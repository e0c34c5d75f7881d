#include "HistoryTestSupport.h"

#include "History/SqliteConnection.h"
#include "History/TranscriptionStorePreflight.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

const QString orphanedSQL
    = QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY WHERE ZAUDIO IS NOT NULL AND ZAUDIO "
                     "NOT IN (SELECT Z_PK FROM ZAUDIOASSETENTITY)");

class PreflightTest : public ::testing::Test {
protected:
    void SetUp() override { environment = fixture.environment(); }

    StorePreflightRepairResult run()
    {
        TranscriptionStorePreflight preflight(environment);
        return preflight.runStorePreflight(fixture.databasePath());
    }

    QString path() const { return fixture.databasePath(); }

    void addOrphan()
    {
        insertFixtureRow(
            path(), {.text = QStringLiteral("done"), .status = QStringLiteral("ready"), .audio = 999});
    }
    void addDrift()
    {
        insertFixtureRow(
            path(), {.audioFileID = QStringLiteral("session:a"), .createdAt = 1000, .updatedAt = 1010});
    }
    void addMissingFileID(qint64 assetKey)
    {
        insertFixtureAsset(path(), assetKey, QStringLiteral("file:clip-%1.wav").arg(assetKey));
        insertFixtureRow(
            path(), {.text = QStringLiteral("done"), .status = QStringLiteral("ready"), .audio = assetKey});
    }

    StoreFixture fixture;
    TranscriptionStoreEnvironment environment;
};

TEST_F(PreflightTest, MissingFileIsNeutralAndLeavesNoTrace)
{
    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_TRUE(fixture.sink->events().empty());
    EXPECT_EQ(fixture.bookkeeping->baselineWrites(), 0);
    EXPECT_FALSE(QFile::exists(path())) << "the preflight never creates the file";
}

TEST_F(PreflightTest, CleanDatabaseRecordsBaselineAndIsSkippedWhileUnchanged)
{
    createEmptyHistoryDatabase(path());
    insertFixtureRow(path(), {.text = QStringLiteral("fine"), .status = QStringLiteral("ready")});

    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_TRUE(fixture.sink->events().empty());
    EXPECT_EQ(fixture.bookkeeping->baselineWrites(), 1);

    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_EQ(fixture.bookkeeping->baselineWrites(), 1) << "an unchanged file is not examined again";
}

TEST_F(PreflightTest, UnchangedFileRunsNoRepairEvenWithIssuesInside)
{
    createEmptyHistoryDatabase(path());
    addOrphan();
    // The baseline says this file was already examined.
    TranscriptionStorePreflight(environment).recordPreflightBaseline(path());

    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_TRUE(fixture.sink->events().empty());
    EXPECT_EQ(queryInteger(path(), orphanedSQL), 1) << "no repair SQL ran";
}

TEST_F(PreflightTest, PartialOrChangedBaselineRunsTheChecks)
{
    createEmptyHistoryDatabase(path());
    addOrphan();
    TranscriptionStorePreflight(environment).recordPreflightBaseline(path());
    // The size no longer matches the file.
    const QDateTime date = *fixture.bookkeeping->preflightModificationDate();
    fixture.bookkeeping->setPreflightBaseline(date, *fixture.bookkeeping->preflightFileSize() + 1);

    const auto result = run();
    EXPECT_EQ(result.orphanedAudioReferences, 1);
    EXPECT_EQ(queryInteger(path(), orphanedSQL), 0);
}

TEST_F(PreflightTest, ChangesWaitingInTheWriteAheadLogAreExamined)
{
    createEmptyHistoryDatabase(path());
    TranscriptionStorePreflight(environment).recordPreflightBaseline(path());

    // A writer that has not checkpointed: the main file keeps its date and size.
    auto writer = SqliteConnection::open(path(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(writer.has_value());
    ASSERT_EQ(writer->exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")), SQLITE_OK);
    ASSERT_EQ(writer->exec(
                  QStringLiteral("INSERT INTO ZTRANSCRIPTENTITY (ZID, ZTEXT, ZCREATEDAT, ZSTATUS, ZORIGIN, "
                                 "ZAUDIO) VALUES ('A', 'x', 1, 'ready', 'recording', 42)")),
        SQLITE_OK);

    const auto result = run();
    EXPECT_EQ(result.orphanedAudioReferences, 1);
    EXPECT_EQ(result.repairedAudioReferences, 1);
}

struct IssueCase {
    const char *name;
    int orphans;
    int drifts;
    int missingFileIDs;
};

void PrintTo(const IssueCase &c, std::ostream *out)
{
    *out << c.name;
}

class PreflightRepairTest : public PreflightTest, public ::testing::WithParamInterface<IssueCase> { };

TEST_P(PreflightRepairTest, CountsRepairsCompactsAndRecordsBaseline)
{
    const IssueCase &c = GetParam();
    createEmptyHistoryDatabase(path());
    // Healthy neighbours that no repair may touch.
    insertFixtureAsset(path(), 1, QStringLiteral("file:kept.wav"));
    insertFixtureRow(path(),
        {.text = QStringLiteral("ok"),
            .status = QStringLiteral("ready"),
            .audioFileID = QStringLiteral("file:kept.wav"),
            .audio = 1});
    insertFixtureRow(path(),
        {.text = QStringLiteral("ready drift"),
            .status = QStringLiteral("ready"),
            .audioFileID = QStringLiteral("session:r"),
            .createdAt = 1,
            .updatedAt = 50});
    for (int i = 0; i < c.orphans; ++i)
        addOrphan();
    for (int i = 0; i < c.drifts; ++i)
        addDrift();
    for (int i = 0; i < c.missingFileIDs; ++i)
        addMissingFileID(10 + i);

    const auto result = run();

    EXPECT_EQ(result.orphanedAudioReferences, c.orphans);
    EXPECT_EQ(result.pendingTimestampDriftCount, c.drifts);
    EXPECT_EQ(result.missingAudioFileIDCount, c.missingFileIDs);
    EXPECT_EQ(result.repairedAudioReferences, c.orphans);
    EXPECT_EQ(result.repairedPendingTimestamps, c.drifts);
    EXPECT_EQ(result.repairedMissingAudioFileIDs, c.missingFileIDs);

    EXPECT_EQ(fixture.sink->eventNames(),
        (QStringList {QStringLiteral("swiftdata_store_preflight_repair_begin"),
            QStringLiteral("swiftdata_store_preflight_vacuum"),
            QStringLiteral("swiftdata_store_preflight_repair_ok")}));
    const auto begin = fixture.sink->events(QStringLiteral("swiftdata_store_preflight_repair_begin")).front();
    EXPECT_EQ(begin.fields.value(QStringLiteral("db")),
        DiagnosticsJSONValue(QStringLiteral("Database/murmelo.sqlite")));
    EXPECT_EQ(begin.fields.value(QStringLiteral("orphaned_count")), DiagnosticsJSONValue(qint64(c.orphans)));
    const auto vacuum = fixture.sink->events(QStringLiteral("swiftdata_store_preflight_vacuum")).front();
    EXPECT_EQ(vacuum.fields.value(QStringLiteral("success")), DiagnosticsJSONValue(true));
    const auto ok = fixture.sink->events(QStringLiteral("swiftdata_store_preflight_repair_ok")).front();
    EXPECT_EQ(ok.fields.value(QStringLiteral("repaired_pending_timestamp_count")),
        DiagnosticsJSONValue(qint64(c.drifts)));
    EXPECT_EQ(ok.fields.value(QStringLiteral("repaired_missing_audio_file_id_count")),
        DiagnosticsJSONValue(qint64(c.missingFileIDs)));
    EXPECT_EQ(fixture.bookkeeping->baselineWrites(), 1);

    // The file now holds none of the three.
    EXPECT_EQ(TranscriptionStorePreflight::countOrphanedAudioReferences(path()), 0);
    EXPECT_EQ(TranscriptionStorePreflight::countPendingTimestampDrift(path()), 0);
    EXPECT_EQ(TranscriptionStorePreflight::countMissingAudioFileIDs(path()), 0);
    EXPECT_EQ(queryInteger(path(),
                  QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY WHERE ZAUDIOFILEID LIKE "
                                 "'file:clip-%'")),
        c.missingFileIDs);
    EXPECT_EQ(queryReal(path(),
                  QStringLiteral("SELECT ZUPDATEDAT FROM ZTRANSCRIPTENTITY WHERE ZTEXT = 'ready drift'")),
        50.0)
        << "a ready row is never touched by the timestamp repair";
    EXPECT_EQ(
        queryInteger(path(), QStringLiteral("SELECT ZAUDIO FROM ZTRANSCRIPTENTITY WHERE ZTEXT = 'ok'")), 1);

    // The repaired file is now the baseline.
    fixture.sink->clear();
    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_TRUE(fixture.sink->events().empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PreflightRepairTest,
    ::testing::Values(IssueCase {"orphansAlone", 2, 0, 0}, IssueCase {"driftAlone", 0, 1, 0},
        IssueCase {"missingFileIDAlone", 0, 0, 1}, IssueCase {"allTogether", 1, 2, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PreflightTest, DriftOfOneMillisecondOrLessIsLeftAlone)
{
    createEmptyHistoryDatabase(path());
    insertFixtureRow(
        path(), {.audioFileID = QStringLiteral("session:a"), .createdAt = 1000, .updatedAt = 1000.001});
    insertFixtureRow(path(),
        {.text = QStringLiteral(" "),
            .audioFileID = QStringLiteral("session:b"),
            .createdAt = 1000,
            .updatedAt = 1100});
    insertFixtureRow(path(), {.createdAt = 1000, .updatedAt = 1100});

    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_EQ(fixture.bookkeeping->baselineWrites(), 1);
}

TEST_F(PreflightTest, FileIDRepairAlsoCopiesEmptyIdentifiersAndCountsThem)
{
    createEmptyHistoryDatabase(path());
    addMissingFileID(10);
    insertFixtureAsset(path(), 20, QString());
    insertFixtureRow(
        path(), {.text = QStringLiteral("empty id"), .status = QStringLiteral("ready"), .audio = 20});

    const auto result = run();
    EXPECT_EQ(result.missingAudioFileIDCount, 1);
    EXPECT_EQ(result.repairedMissingAudioFileIDs, 2);
    EXPECT_EQ(queryInteger(
                  path(), QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY WHERE ZAUDIOFILEID = ''")),
        1);
}

TEST_F(PreflightTest, OrphanIsRepairedBeforeTheFileIDRepairLooksAtIt)
{
    createEmptyHistoryDatabase(path());
    insertFixtureRow(
        path(), {.text = QStringLiteral("orphan"), .status = QStringLiteral("ready"), .audio = 77});

    const auto result = run();
    EXPECT_EQ(result.orphanedAudioReferences, 1);
    EXPECT_EQ(result.missingAudioFileIDCount, 0);
    EXPECT_EQ(result.repairedMissingAudioFileIDs, 0);
    EXPECT_EQ(queryInteger(path(),
                  QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY WHERE ZAUDIOFILEID IS NULL "
                                 "AND ZAUDIO IS NULL")),
        1);
}

TEST_F(PreflightTest, LockedDatabaseFailsRepairsAndKeepsNoBaseline)
{
    createEmptyHistoryDatabase(path());
    addOrphan();
    addDrift();
    auto holder = SqliteConnection::open(path(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(holder.has_value());
    ASSERT_EQ(holder->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);

    const auto result = run();
    holder->exec(QStringLiteral("ROLLBACK"));

    EXPECT_EQ(result.orphanedAudioReferences, 1);
    EXPECT_EQ(result.pendingTimestampDriftCount, 1);
    EXPECT_EQ(result.repairedAudioReferences, std::nullopt);
    EXPECT_EQ(result.repairedPendingTimestamps, std::nullopt);
    EXPECT_EQ(result.repairedMissingAudioFileIDs, 0);
    EXPECT_EQ(fixture.sink->eventNames(),
        (QStringList {QStringLiteral("swiftdata_store_preflight_repair_begin"),
            QStringLiteral("swiftdata_store_preflight_orphan_repair_failed"),
            QStringLiteral("swiftdata_store_preflight_pending_timestamp_repair_failed"),
            QStringLiteral("swiftdata_store_preflight_repair_failed")}));
    EXPECT_EQ(fixture.bookkeeping->baselineWrites(), 0);
    EXPECT_EQ(queryInteger(path(), orphanedSQL), 1) << "the failed repair rolled back";
}

TEST_F(PreflightTest, FileThatIsNotADatabaseCountsAsClean)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    EXPECT_EQ(run(), StorePreflightRepairResult::neutral());
    EXPECT_TRUE(fixture.sink->events().empty());
}

} // namespace
