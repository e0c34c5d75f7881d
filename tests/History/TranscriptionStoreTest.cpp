#include "HistoryTestSupport.h"

#include "History/AudioBookmark.h"
#include "History/HistoryDatabase.h"
#include "History/TranscriptionStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;
using namespace std::chrono_literals;

namespace {

using Store = TranscriptionStore;

template <typename T> T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

TranscriptionTargetDecision decision(const QString &appName)
{
    TranscriptionTargetDecision::Fields fields;
    fields.decisionID = QUuid::createUuid();
    fields.activeApp.appDisplayName = appName;
    fields.activeApp.bundleIdentifier = QStringLiteral("org.example.") + appName.toLower();
    fields.activeApp.processIdentifier = 4242;
    fields.activeApp.detectionSource = ActiveAppDetectionSource::workspaceOnly;
    fields.activeApp.detectionStatus = ActiveAppDetectionStatus::confirmed;
    fields.matchedRuleID = QUuid::createUuid();
    fields.matchedRuleMatchType = QStringLiteral("name_exact");
    fields.rewriteModelID = QStringLiteral("model-1");
    return TranscriptionTargetDecision(fields);
}

Store::PendingAudio pending(const QString &audioID, double duration = 3.0)
{
    return {.audioID = audioID,
        .createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
        .duration = duration};
}

Store::ReadyTranscript ready(const QString &text, const std::optional<QString> &audioID, qint64 epochSeconds)
{
    Store::ReadyTranscript transcript;
    transcript.text = text;
    transcript.timestamp = QDateTime::fromSecsSinceEpoch(epochSeconds, Qt::UTC);
    transcript.duration = 2.0;
    transcript.audioFileID = audioID;
    transcript.rawTranscriptText = text;
    return transcript;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<Store>(fixture.environment());
        ASSERT_TRUE(await(store->waitUntilOpened()));
        fixture.sink->clear();
    }

    QList<TranscriptionHistoryItem> page(int limit = 100, int offset = 0)
    {
        return await(store->fetchLatestAsync(limit, offset));
    }

    std::optional<TranscriptionHistoryItem> itemFor(const QString &audioID)
    {
        for (const auto &item : page()) {
            if (item.audioFileID == audioID)
                return item;
        }
        return std::nullopt;
    }

    qint64 rowCount(const QString &where = QStringLiteral("1"))
    {
        return queryInteger(
            fixture.databasePath(), QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY WHERE ") + where);
    }

    StoreFixture fixture;
    std::unique_ptr<Store> store;
};

TEST(StoreOpeningTest, FirstLaunchCreatesTheFileWithOneAttempt)
{
    StoreFixture fixture;
    Store store(fixture.environment());
    EXPECT_FALSE(store.isUnavailable());
    ASSERT_TRUE(await(store.waitUntilOpened()));
    EXPECT_TRUE(QFile::exists(fixture.databasePath()));
    EXPECT_EQ(fixture.sink->eventNames(),
        (QStringList {
            QStringLiteral("swiftdata_store_init_begin"), QStringLiteral("swiftdata_store_init_ok")}));
    EXPECT_EQ(fixture.sink->events().back().fields.value(QStringLiteral("storage")),
        DiagnosticsJSONValue(QStringLiteral("file")));
    EXPECT_TRUE(fixture.sink->reports().empty());
    EXPECT_EQ(store.databaseLabel(), QStringLiteral("Database/murmelo.sqlite"));
    EXPECT_EQ(queryInteger(fixture.databasePath(),
                  QStringLiteral("SELECT COUNT(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'")),
        1);
}

TEST_F(StoreTest, PendingRecordMovesThroughErrorBackToPendingAndThenReady)
{
    const QString audio = QStringLiteral("session:abc");
    EXPECT_EQ(
        await(store->createPendingAudioAsync(pending(audio))), Store::PendingAudioCreateResult::persisted);
    EXPECT_EQ(await(store->createPendingAudioAsync(pending(audio))),
        Store::PendingAudioCreateResult::alreadyPresent);
    EXPECT_FALSE(await(store->persistPendingAudioAsync(pending(audio))));
    const auto created = itemFor(audio);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isPendingAudio());
    EXPECT_EQ(created->audioDuration, 3.0);

    EXPECT_TRUE(await(store->setPendingAudioErrorAsync(audio, QStringLiteral("engine failed"))));
    EXPECT_EQ(itemFor(audio)->pendingError, QStringLiteral("engine failed"));
    EXPECT_EQ(rowCount(QStringLiteral("ZSTATUS = 'error'")), 1);

    // Registering the same audio again clears the failure.
    EXPECT_EQ(
        await(store->createPendingAudioAsync(pending(audio))), Store::PendingAudioCreateResult::persisted);
    EXPECT_EQ(itemFor(audio)->pendingError, std::nullopt);
    EXPECT_EQ(rowCount(QStringLiteral("ZSTATUS = 'pending'")), 1);

    // Siblings of the same audio: an older pending and error row, and a ready one.
    insertFixtureRow(fixture.databasePath(), {.audioFileID = audio, .createdAt = 10, .updatedAt = 10});
    insertFixtureRow(fixture.databasePath(),
        {.status = QStringLiteral("error"), .audioFileID = audio, .createdAt = 11, .updatedAt = 11});
    insertFixtureRow(fixture.databasePath(),
        {.text = QStringLiteral("earlier take"),
            .status = QStringLiteral("ready"),
            .audioFileID = audio,
            .createdAt = 12,
            .updatedAt = 12});

    const auto id = await(
        store->createReadyTranscriptAsync(ready(QStringLiteral("Hello there"), audio, 1'700'000'500)));
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, created->id) << "the pending row itself is completed";
    EXPECT_EQ(rowCount(QStringLiteral("ZAUDIOFILEID = 'session:abc'")), 2);
    EXPECT_EQ(rowCount(QStringLiteral("ZSTATUS IN ('pending', 'error')")), 0);

    const auto completed = itemFor(audio);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->text, QStringLiteral("Hello there"));
    EXPECT_EQ(completed->timestamp, created->timestamp) << "the completed row keeps its creation time";
    EXPECT_EQ(queryReal(fixture.databasePath(),
                  QStringLiteral("SELECT ZUPDATEDAT FROM ZTRANSCRIPTENTITY WHERE ZTEXT = 'Hello there'")),
        HistoryDatabase::referenceSeconds(QDateTime::fromSecsSinceEpoch(1'700'000'500, Qt::UTC)));

    // A finished record is final for pending registrations and failures.
    EXPECT_EQ(await(store->createPendingAudioAsync(pending(audio))),
        Store::PendingAudioCreateResult::alreadyPresent);
    EXPECT_FALSE(await(store->setPendingAudioErrorAsync(audio, QStringLiteral("late failure"))));
    EXPECT_EQ(rowCount(QStringLiteral("ZSTATUS = 'ready'")), 2);
}

TEST_F(StoreTest, PendingRefreshComparesDurationsAndTextsAsGiven)
{
    const QString audio = QStringLiteral("session:d");
    auto registration = pending(audio, 3.0);
    registration.rawTranscriptText = QStringLiteral("  ");
    ASSERT_EQ(
        await(store->createPendingAudioAsync(registration)), Store::PendingAudioCreateResult::persisted);
    EXPECT_EQ(queryInteger(fixture.databasePath(),
                  QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTENTITY WHERE "
                                 "ZRAWTRANSCRIPTTEXT = '  '")),
        1)
        << "a new pending row stores the text unchanged";

    EXPECT_EQ(await(store->createPendingAudioAsync(pending(audio, 3.001))),
        Store::PendingAudioCreateResult::alreadyPresent);
    EXPECT_EQ(await(store->createPendingAudioAsync(pending(audio, 3.0011))),
        Store::PendingAudioCreateResult::persisted);

    registration = pending(audio, 3.0011);
    registration.rawTranscriptText = QStringLiteral("   ");
    EXPECT_EQ(
        await(store->createPendingAudioAsync(registration)), Store::PendingAudioCreateResult::alreadyPresent)
        << "a blank text never replaces the stored one";
    registration.rawTranscriptText = QStringLiteral(" partial ");
    EXPECT_EQ(
        await(store->createPendingAudioAsync(registration)), Store::PendingAudioCreateResult::persisted);
}

TEST_F(StoreTest, ErrorWithoutMessageReturnsToPendingAndEmptyMessageToo)
{
    const QString audio = QStringLiteral("file:x.m4a");
    ASSERT_EQ(
        await(store->createPendingAudioAsync(pending(audio))), Store::PendingAudioCreateResult::persisted);
    ASSERT_TRUE(await(store->setPendingAudioErrorAsync(audio, QStringLiteral("failed"))));
    EXPECT_TRUE(await(store->setPendingAudioErrorAsync(audio, QString())));
    EXPECT_EQ(rowCount(QStringLiteral("ZSTATUS = 'pending' AND ZERRORMESSAGE IS NULL")), 1);
    EXPECT_FALSE(await(store->setPendingAudioErrorAsync(QStringLiteral("file:unknown"), std::nullopt)));
}

TEST_F(StoreTest, ReadyTranscriptsWithoutAudioOrOverAReadyRowAreNewRows)
{
    ASSERT_TRUE(await(store->createReadyTranscriptAsync(ready(QStringLiteral("one"), std::nullopt, 100))));
    ASSERT_TRUE(await(store->createReadyTranscriptAsync(ready(QStringLiteral("two"), std::nullopt, 101))));
    ASSERT_TRUE(await(
        store->createReadyTranscriptAsync(ready(QStringLiteral("a"), QStringLiteral("session:s"), 102))));
    ASSERT_TRUE(await(
        store->createReadyTranscriptAsync(ready(QStringLiteral("b"), QStringLiteral("session:s"), 103))));
    EXPECT_EQ(await(store->totalCount()), 4);
    EXPECT_EQ(rowCount(QStringLiteral("ZAUDIOFILEID = 'session:s'")), 2);
}

TEST_F(StoreTest, CompletionOverwritesOrMergesTheDecisionFields)
{
    const QString path = fixture.databasePath();
    // A pending row that still carries target fields from elsewhere.
    insertFixtureRow(path, {.audioFileID = QStringLiteral("session:o")});
    execSql(path,
        QStringLiteral("UPDATE ZTRANSCRIPTENTITY SET ZTARGETAPPNAME = 'Old', ZLLMPROCESSEDTEXT = 'rewrite', "
                       "ZCLEANEDTEXT = 'kept clean'"));

    auto transcript = ready(QStringLiteral("final"), QStringLiteral("session:o"), 200);
    transcript.cleanedText = QStringLiteral("   ");
    ASSERT_TRUE(await(store->createReadyTranscriptAsync(transcript)));
    auto item = itemFor(QStringLiteral("session:o"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->targetAppName, std::nullopt) << "overwrite without a decision clears the target";
    EXPECT_EQ(item->llmProcessedText, std::nullopt) << "a missing rewrite clears the stored one";
    EXPECT_EQ(item->cleanedText, QStringLiteral("kept clean")) << "a blank cleaned text keeps the stored one";

    Store::TranscriptCompletion completion {.text = QStringLiteral("again"), .duration = 2.0};
    completion.decision = decision(QStringLiteral("Editor"));
    ASSERT_TRUE(await(store->completePendingAudioAsync(QStringLiteral("session:o"), completion)));
    item = itemFor(QStringLiteral("session:o"));
    EXPECT_EQ(item->targetAppName, QStringLiteral("Editor"));
    EXPECT_EQ(item->targetAppStableKey, QStringLiteral("bundle:org.example.editor"));
    EXPECT_EQ(item->targetAppProcessID, 4242);
    EXPECT_EQ(item->llmModelID, QStringLiteral("model-1"));
    EXPECT_EQ(item->targetDecisionID, completion.decision->decisionID());

    completion.decision.reset();
    completion.text = QStringLiteral("third");
    ASSERT_TRUE(await(store->completePendingAudioAsync(QStringLiteral("session:o"), completion)));
    item = itemFor(QStringLiteral("session:o"));
    EXPECT_EQ(item->text, QStringLiteral("third"));
    EXPECT_EQ(item->targetAppName, QStringLiteral("Editor")) << "merging without a decision keeps the target";

    EXPECT_FALSE(await(store->completePendingAudioAsync(QStringLiteral("session:none"), completion)));
}

TEST_F(StoreTest, PageOrderUsesLastChangeThenCreationWithMissingChangesLast)
{
    const QString path = fixture.databasePath();
    insertFixtureRow(path,
        {.text = QStringLiteral("no change time"),
            .status = QStringLiteral("ready"),
            .createdAt = 9000,
            .updatedAt = std::nullopt});
    insertFixtureRow(path,
        {.text = QStringLiteral("older"),
            .status = QStringLiteral("ready"),
            .createdAt = 100,
            .updatedAt = 500});
    insertFixtureRow(path,
        {.text = QStringLiteral("newer"),
            .status = QStringLiteral("ready"),
            .createdAt = 200,
            .updatedAt = 500});
    insertFixtureRow(path,
        {.text = QStringLiteral("touched"),
            .status = QStringLiteral("ready"),
            .createdAt = 50,
            .updatedAt = 800});

    QStringList texts;
    for (const auto &item : page())
        texts.append(item.text);
    EXPECT_EQ(texts,
        (QStringList {QStringLiteral("touched"), QStringLiteral("newer"), QStringLiteral("older"),
            QStringLiteral("no change time")}));
    EXPECT_TRUE(page(10, 4).isEmpty());
}

TEST_F(StoreTest, PagesFollowEachOtherWithoutGapsOrRepeats)
{
    for (int i = 0; i < 45; ++i)
        insertFixtureRow(fixture.databasePath(),
            {.text = QString::number(i),
                .status = QStringLiteral("ready"),
                .createdAt = double(i / 3),
                .updatedAt = 7});
    QStringList seen;
    for (int offset = 0; offset < 45; offset += 20) {
        for (const auto &item : page(20, offset))
            seen.append(item.text);
    }
    EXPECT_EQ(seen.size(), 45);
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), 45);
    EXPECT_EQ(page(20, 20).first().text, seen.at(20)) << "offset 20 starts at the 21st row";
}

// Rows whose order hangs on ties and missing times: many equal change and creation
// times, rows without a change time, and rows without a creation time (which cannot
// be read as items but hold their place in the order).
void insertTiedRows(const QString &path, int count)
{
    for (int i = 0; i < count; ++i) {
        insertFixtureRow(path,
            {.text = QString::number(i),
                .status = QStringLiteral("ready"),
                .createdAt = i % 7 == 0 ? std::nullopt : std::optional<double>(i % 3),
                .updatedAt = i % 5 == 0 ? std::nullopt : std::optional<double>(i % 4 * 100)});
    }
}

QList<qint64> primaryKeys(const QList<HistoryDatabase::PageRow> &rows)
{
    QList<qint64> keys;
    for (const auto &row : rows)
        keys.append(row.key.primaryKey);
    return keys;
}

TEST_F(StoreTest, PagesByKeyFollowTheOffsetOrderThroughTiesAndMissingTimes)
{
    constexpr int count = 97;
    insertTiedRows(fixture.databasePath(), count);
    auto database = HistoryDatabase::openReadOnly(fixture.databasePath());
    const QList<qint64> offsetOrder = primaryKeys(database->fetchLatest(1000, 0));
    ASSERT_EQ(offsetOrder.size(), count);

    for (const int limit : {1, 2, 7, 50, count, count + 10}) {
        QList<qint64> byKey;
        std::optional<HistoryPageKey> after;
        for (int pageIndex = 0; pageIndex <= count; ++pageIndex) {
            const auto rows = database->fetchLatestAfter(limit, after);
            EXPECT_EQ(primaryKeys(rows), primaryKeys(database->fetchLatest(limit, pageIndex * limit)))
                << "limit " << limit << ", page " << pageIndex;
            byKey.append(primaryKeys(rows));
            if (rows.size() < limit)
                break;
            after = rows.last().key;
        }
        EXPECT_EQ(byKey, offsetOrder) << "limit " << limit;
    }
}

TEST_F(StoreTest, LoadingMoreByKeyGivesTheItemsOfTheOffsetOrderAndEnds)
{
    insertTiedRows(fixture.databasePath(), 45);
    QList<QUuid> offsetOrder;
    for (const auto &item : page(1000, 0))
        offsetOrder.append(item.id);

    QList<QUuid> byKey;
    std::optional<HistoryPageKey> after;
    int pages = 0;
    do {
        const auto next = await(store->fetchLatestPageAsync(10, after));
        for (const auto &item : next.items)
            byKey.append(item.id);
        after = next.nextPageKey;
    } while (after && ++pages < 100);

    EXPECT_EQ(pages, 4) << "45 rows make four full pages of 10 and a last one with 5";
    EXPECT_EQ(byKey, offsetOrder);
    EXPECT_TRUE(fixture.sink->reports().empty());
}

TEST_F(StoreTest, RowThatCannotBeReadIsLeftOutOfThePage)
{
    insertFixtureRow(
        fixture.databasePath(), {.text = QStringLiteral("good"), .status = QStringLiteral("ready")});
    insertFixtureRow(
        fixture.databasePath(), {.text = QStringLiteral("bad"), .status = QStringLiteral("Pending")});
    const auto items = page();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().text, QStringLiteral("good"));
    EXPECT_TRUE(fixture.sink->reports().empty());
}

TEST_F(StoreTest, ReadHandedOverAfterAWriteSeesIt)
{
    auto write = store->createReadyTranscriptAsync(ready(QStringLiteral("first"), std::nullopt, 300));
    auto read = store->fetchLatestAsync(10, 0);
    const auto items = await(std::move(read));
    EXPECT_TRUE(await(std::move(write)).has_value());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().text, QStringLiteral("first"));
}

TEST_F(StoreTest, FailedWriteReturnsFallbackPersistsNothingAndIsReportedOnce)
{
    const QString audio = QStringLiteral("session:f");
    ASSERT_EQ(
        await(store->createPendingAudioAsync(pending(audio))), Store::PendingAudioCreateResult::persisted);
    insertFixtureRow(fixture.databasePath(), {.audioFileID = audio, .createdAt = 1, .updatedAt = 1});
    // The sibling clean-up of the completion will fail after the row was updated.
    execSql(fixture.databasePath(),
        QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON ZTRANSCRIPTENTITY "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    fixture.sink->clear();

    const auto id = await(store->createReadyTranscriptAsync(ready(QStringLiteral("lost?"), audio, 400)));

    EXPECT_EQ(id, std::nullopt);
    EXPECT_EQ(rowCount(QStringLiteral("ZSTATUS = 'pending'")), 2) << "the completed row was rolled back";
    EXPECT_EQ(rowCount(QStringLiteral("ZTEXT = 'lost?'")), 0);
    const auto reports = fixture.sink->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().code, QStringLiteral("store_write_failed"));
    EXPECT_EQ(reports.front().operation, QStringLiteral("create_ready_transcript"));
    EXPECT_EQ(reports.front().surface, QStringLiteral("transcription_store"));
    EXPECT_EQ(reports.front().severity, TrackedError::Severity::warning);
    EXPECT_TRUE(reports.front().retryable);
    EXPECT_EQ(fixture.sink->reportFunctions().front(),
        QStringLiteral("TranscriptionStore.performBackgroundWriteValue"));
    const auto extra = reports.front().extraProperties;
    EXPECT_EQ(extra.value(QStringLiteral("ns_domain")).toString(), QStringLiteral("SQLite"));
    EXPECT_EQ(extra.value(QStringLiteral("db")).toString(), QStringLiteral("Database/murmelo.sqlite"));
    EXPECT_TRUE(extra.value(QStringLiteral("db_exists")).toBool());
    EXPECT_TRUE(extra.value(QStringLiteral("app_is_active")).toBool());
    EXPECT_TRUE(extra.contains(QStringLiteral("db_file_size_bytes")));

    // The store goes on working afterwards.
    EXPECT_FALSE(await(store->removePendingAudioAsync(audio)));
    EXPECT_EQ(fixture.sink->reports().size(), 2u);
    EXPECT_EQ(
        fixture.sink->reportFunctions().back(), QStringLiteral("TranscriptionStore.deleteTranscriptsAsync"));
}

TEST_F(StoreTest, ClearingTheHistoryThatCannotBeSavedSaysSo)
{
    ASSERT_TRUE(
        await(store->createReadyTranscriptAsync(ready(QStringLiteral("keep me"), std::nullopt, 500))));
    execSql(fixture.databasePath(),
        QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON ZTRANSCRIPTENTITY "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    fixture.sink->clear();

    EXPECT_EQ(await(store->deleteAll()), std::nullopt);
    EXPECT_EQ(await(store->totalCount()), 1);
    EXPECT_EQ(fixture.sink->reportCodes(), QStringList {QStringLiteral("store_save_failed")});
    EXPECT_EQ(fixture.sink->reportFunctions().front(), QStringLiteral("TranscriptionStore.saveContext"));
    const auto events = fixture.sink->events(QStringLiteral("history_store_save_failed"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().fields.value(QStringLiteral("operation")),
        DiagnosticsJSONValue(QStringLiteral("delete_all")));
    EXPECT_EQ(
        events.front().fields.value(QStringLiteral("storage")), DiagnosticsJSONValue(QStringLiteral("file")));
}

TEST_F(StoreTest, DeleteAllRemovesRowsAndAssetsAndCounts)
{
    ASSERT_EQ(await(store->createPendingAudioAsync(pending(QStringLiteral("session:1")))),
        Store::PendingAudioCreateResult::persisted);
    ASSERT_TRUE(await(store->createReadyTranscriptAsync(ready(QStringLiteral("x"), std::nullopt, 1))));
    ASSERT_TRUE(await(store->upsertAudioAssetBookmark(
        QStringLiteral("file:a.wav"), QByteArray("/tmp/a.wav"), 1.0, TranscriptionOrigin::file)));
    EXPECT_EQ(await(store->totalCount()), 2);
    EXPECT_EQ(await(store->deleteAll()), 2);
    EXPECT_EQ(await(store->totalCount()), 0);
    EXPECT_EQ(
        queryInteger(fixture.databasePath(), QStringLiteral("SELECT COUNT(*) FROM ZAUDIOASSETENTITY")), 0);
    EXPECT_EQ(await(store->deleteAll()), 0);
}

TEST_F(StoreTest, PurgeRemovesOnlyPendingRowsThatHaveAFinishedTwin)
{
    const QString path = fixture.databasePath();
    EXPECT_EQ(await(store->purgeRedundantPendingAudio()), 0);
    insertFixtureRow(path, {.audioFileID = QStringLiteral("session:twin")});
    insertFixtureRow(
        path, {.status = QStringLiteral("error"), .audioFileID = QStringLiteral("session:twin")});
    insertFixtureRow(path,
        {.text = QStringLiteral("done"),
            .status = QStringLiteral("ready"),
            .audioFileID = QStringLiteral("session:twin")});
    insertFixtureRow(path, {.audioFileID = QStringLiteral("session:alone")});
    insertFixtureRow(path, {});
    insertFixtureRow(path, {.text = QStringLiteral("no audio"), .status = QStringLiteral("ready")});

    EXPECT_EQ(await(store->purgeRedundantPendingAudio()), 2);
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(rowCount(QStringLiteral("ZAUDIOFILEID = 'session:alone'")), 1);
}

TEST_F(StoreTest, RemovingPendingAudioKeepsFinishedRows)
{
    const QString audio = QStringLiteral("session:r");
    insertFixtureRow(fixture.databasePath(), {.audioFileID = audio});
    insertFixtureRow(fixture.databasePath(),
        {.text = QStringLiteral("done"), .status = QStringLiteral("ready"), .audioFileID = audio});
    EXPECT_TRUE(await(store->removePendingAudioAsync(audio)));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(await(store->removePendingAudioAsync(audio)));

    const auto id = page().first().id;
    EXPECT_TRUE(await(store->clearAudioReferenceAsync(audio)));
    EXPECT_EQ(page().first().audioFileID, std::nullopt);
    EXPECT_TRUE(await(store->deleteTranscript(id)));
    EXPECT_FALSE(await(store->deleteTranscript(id)));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(StoreTest, MeetingNotesAreTrimmedAndNeedARow)
{
    const auto id
        = await(store->createReadyTranscriptAsync(ready(QStringLiteral("meeting"), std::nullopt, 10)));
    ASSERT_TRUE(id);
    EXPECT_FALSE(await(store->setMeetingNotesMarkdown(QStringLiteral(" \n\t "), *id)));
    EXPECT_TRUE(await(store->setMeetingNotesMarkdown(QStringLiteral("\n\n# Notes\n\n"), *id)));
    EXPECT_EQ(page().first().meetingNotesMarkdown, QStringLiteral("# Notes"));
    EXPECT_FALSE(await(store->setMeetingNotesMarkdown(QStringLiteral("x"), QUuid::createUuid())));
}

TEST_F(StoreTest, ExistingAudioIDsAndTheExistenceCheckSeeEveryStatus)
{
    EXPECT_TRUE(await(store->existingAudioIDsAsync({})).isEmpty());
    insertFixtureRow(fixture.databasePath(),
        {.status = QStringLiteral("error"), .audioFileID = QStringLiteral("session:e")});
    insertFixtureRow(fixture.databasePath(),
        {.text = QStringLiteral("t"),
            .status = QStringLiteral("ready"),
            .audioFileID = QStringLiteral("file:r.wav")});
    const QStringList asked {QStringLiteral("session:e"), QStringLiteral("session:e"),
        QStringLiteral("file:r.wav"), QStringLiteral("session:none")};
    EXPECT_EQ(await(store->existingAudioIDsAsync(asked)),
        (QSet<QString> {QStringLiteral("session:e"), QStringLiteral("file:r.wav")}));
    EXPECT_TRUE(await(store->hasTranscriptAsync(QStringLiteral("session:e"))));
    EXPECT_FALSE(await(store->hasTranscriptAsync(QStringLiteral("session:none"))));
    EXPECT_TRUE(fixture.sink->reports().empty());
}

TEST_F(StoreTest, BookmarkResolvesWhileItsFileExists)
{
    const QString chosen = fixture.databaseFolder() + QStringLiteral("/chosen.wav");
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(await(store->upsertAudioAssetBookmark(
        QStringLiteral("file:c.wav"), AudioBookmark::create(chosen), 5.0, TranscriptionOrigin::file)));
    // Registering again updates the one asset in place.
    ASSERT_TRUE(await(store->upsertAudioAssetBookmark(
        QStringLiteral("file:c.wav"), AudioBookmark::create(chosen), 6.0, TranscriptionOrigin::file)));
    EXPECT_EQ(
        queryInteger(fixture.databasePath(), QStringLiteral("SELECT COUNT(*) FROM ZAUDIOASSETENTITY")), 1);

    EXPECT_EQ(await(store->originalAudioURLAsync(QStringLiteral("file:c.wav"))), chosen);
    EXPECT_EQ(await(store->originalAudioURLAsync(QStringLiteral("file:other.wav"))), std::nullopt);
    QFile::remove(chosen);
    EXPECT_EQ(await(store->originalAudioURLAsync(QStringLiteral("file:c.wav"))), std::nullopt);
    EXPECT_EQ(await(store->originalAudioURLAsync(QStringLiteral("file:c.wav"))), std::nullopt);
    EXPECT_TRUE(fixture.sink->reports().empty());

    ASSERT_TRUE(await(store->upsertAudioAssetBookmark(
        QStringLiteral("file:bad.wav"), QByteArray("relative"), 1.0, TranscriptionOrigin::file)));
    EXPECT_EQ(await(store->originalAudioURLAsync(QStringLiteral("file:bad.wav"))), std::nullopt);
    EXPECT_EQ(
        fixture.sink->reportCodes(), QStringList {QStringLiteral("audio_asset_bookmark_resolve_failed")});
    EXPECT_EQ(
        fixture.sink->reports().front().extraProperties.value(QStringLiteral("audio_file_id")).toString(),
        QStringLiteral("file:bad.wav"));
}

TEST_F(StoreTest, SlowPageIsRecordedFromFiveHundredMilliseconds)
{
    const auto start = fixture.clock->monotonic();
    fixture.clock->advance(499ms);
    store->reportSlowFetchIfNeeded(20, 40, start);
    EXPECT_TRUE(fixture.sink->events().empty());
    fixture.clock->advance(1ms);
    store->reportSlowFetchIfNeeded(20, 40, start);
    const auto events = fixture.sink->events(QStringLiteral("swiftdata_fetch_latest_slow"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().fields.value(QStringLiteral("elapsed_ms")), DiagnosticsJSONValue(qint64(500)));
    EXPECT_EQ(events.front().fields.value(QStringLiteral("offset")), DiagnosticsJSONValue(qint64(40)));

    // A page fetched by key has no offset to give.
    store->reportSlowFetchIfNeeded(20, std::nullopt, start);
    const auto byKey = fixture.sink->events(QStringLiteral("swiftdata_fetch_latest_slow")).back();
    EXPECT_FALSE(byKey.fields.contains(QStringLiteral("offset")));
    EXPECT_EQ(byKey.fields.value(QStringLiteral("paged_by_key")), DiagnosticsJSONValue(true));
}

TEST_F(StoreTest, StoreStateOfAnErrorWithoutDetailsHasNoDetailKeys)
{
    StoreError error = StoreError::history(9, QStringLiteral("odd"));
    const auto properties = store->storeStateProperties(error);
    EXPECT_FALSE(properties.contains(QStringLiteral("ns_user_info_keys")));
    EXPECT_FALSE(properties.contains(QStringLiteral("ns_has_file_path")));
    EXPECT_EQ(properties.value(QStringLiteral("ns_domain")).toString(), QStringLiteral("History"));

    error.filePath = QStringLiteral("/x");
    error.systemErrno = 2;
    const auto detailed = store->storeStateProperties(error);
    EXPECT_EQ(detailed.value(QStringLiteral("ns_user_info_keys")).toArray().size(), 2);
    EXPECT_TRUE(detailed.value(QStringLiteral("ns_has_file_path")).toBool());
    EXPECT_EQ(detailed.value(QStringLiteral("ns_underlying_code")).toInteger(), 2);

    // A modification time ahead of the clock gives an age of 0.
    fixture.clock->setNow(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(store->storeStateProperties(error).value(QStringLiteral("db_mod_age_seconds")).toInteger(), 0);
}

TEST(StoreUnavailableTest, EveryOperationGivesItsNeutralValue)
{
    StoreFixture fixture;
    // A file where the database folder should be: nothing can be opened there.
    QFile::remove(fixture.databaseFolder());
    QDir(fixture.databaseFolder()).removeRecursively();
    QFile blocker(fixture.databaseFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto environment = fixture.environment();
    environment.firstReopenDelay = std::chrono::hours(1);
    Store store(environment);
    EXPECT_FALSE(await(store.waitUntilOpened()));
    // The folder may be put right while the program runs: writes try again first.
    EXPECT_TRUE(store.isWaitingToReopen());
    EXPECT_EQ(fixture.sink->reportCodes(),
        (QStringList {
            QStringLiteral("store_init_failed_file"), QStringLiteral("store_init_failed_no_fallback")}));
    fixture.sink->clear();

    EXPECT_TRUE(await(store.fetchLatestAsync(10, 0)).isEmpty());
    EXPECT_TRUE(await(store.existingAudioIDsAsync({QStringLiteral("session:a")})).isEmpty());
    EXPECT_FALSE(await(store.hasTranscriptAsync(QStringLiteral("session:a"))));
    EXPECT_EQ(await(store.originalAudioURLAsync(QStringLiteral("file:a"))), std::nullopt);
    EXPECT_EQ(await(store.totalCount()), 0);
    EXPECT_EQ(await(store.deleteAll()), std::nullopt);
    EXPECT_EQ(await(store.purgeRedundantPendingAudio()), std::nullopt);
    EXPECT_EQ(await(store.createPendingAudioAsync(pending(QStringLiteral("session:a")))),
        Store::PendingAudioCreateResult::failed);
    EXPECT_EQ(
        await(store.createReadyTranscriptAsync(ready(QStringLiteral("t"), std::nullopt, 1))), std::nullopt);
    EXPECT_FALSE(await(store.setMeetingNotesMarkdown(QStringLiteral("n"), QUuid::createUuid())));
    EXPECT_TRUE(fixture.sink->reports().empty()) << "attempts that fail the same way say nothing more";
    EXPECT_TRUE(fixture.sink->events().empty());
    EXPECT_TRUE(store.isWaitingToReopen());
}

} // namespace
