#include "HistoryTestSupport.h"

#include "History/HistoryBackupRecord.h"
#include "History/TranscriptionStore.h"
#include "History/TranscriptionStoreOpener.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using Store = TranscriptionStore;

template <typename T> T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

Store::ReadyTranscript ready(const QString &text)
{
    Store::ReadyTranscript transcript;
    transcript.text = text;
    transcript.timestamp = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    transcript.duration = 2.0;
    return transcript;
}

struct ModeCase {
    const char *name;
    // A database and folder left readable by others by an earlier version.
    bool earlierWideModes;
};

void PrintTo(const ModeCase &c, std::ostream *out)
{
    *out << c.name;
}

class StoreFileModeTest : public ::testing::TestWithParam<ModeCase> { };

TEST_P(StoreFileModeTest, DatabaseCompanionsBackupsAndTheirFoldersAreOwnerOnly)
{
    const mode_t previousMask = ::umask(022);
    StoreFixture fixture;
    const QString path = fixture.databasePath();
    if (GetParam().earlierWideModes) {
        createEmptyHistoryDatabase(path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(fixture.databaseFolder()).constData(), 0755), 0);
    }

    {
        Store store(fixture.environment());
        ASSERT_TRUE(await(store.waitUntilOpened()));
        ASSERT_TRUE(await(store.createReadyTranscriptAsync(ready(QStringLiteral("private")))).has_value());
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_EQ(fileMode(fixture.databaseFolder()), 0700);
        for (const QString &file : TranscriptionStoreOpener::storeFiles(path)) {
            if (QFile::exists(file)) {
                EXPECT_EQ(fileMode(file), 0600) << file.toStdString();
            }
        }
        EXPECT_EQ(fileMode(path + QStringLiteral("-shm")), 0600);

        auto environment = fixture.environment();
        HistoryBackupRecord record(fixture.bookkeeping);
        TranscriptionStoreOpener opener(environment, record);
        const auto backup = opener.backupStoreFiles(path, QStringLiteral("corruption_suspected"));
        ASSERT_TRUE(backup);
        EXPECT_EQ(fileMode(fixture.databaseFolder() + QStringLiteral("/Backups")), 0700);
        EXPECT_EQ(fileMode(*backup), 0700);
        const QStringList copies = QDir(*backup).entryList(QDir::Files);
        EXPECT_EQ(copies.size(), 3);
        for (const QString &copy : copies)
            EXPECT_EQ(fileMode(*backup + QLatin1Char('/') + copy), 0600) << copy.toStdString();
    }
    ::umask(previousMask);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreFileModeTest,
    ::testing::Values(ModeCase {"firstLaunch", false}, ModeCase {"earlierWideModes", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
