// Writes finished transcripts into the history database given as its argument, one
// after another, and prints the id of each once its write has returned. The crash
// test kills it at an arbitrary moment and then checks the database.
//
// With "--hold-write-lock <milliseconds> <database path>" it instead takes the
// database's write lock, prints "locked", holds it for that long and exits: another
// process that keeps the history locked.
#include "History/SettingsHistoryStoreBookkeeping.h"
#include "History/SqliteConnection.h"
#include "History/TranscriptionStore.h"
#include "Services/Analytics/ErrorReporting/FoundationSinks.h"
#include "Support/Async/Clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace murmelo;

namespace {

int holdWriteLock(int milliseconds, const QString &path)
{
    auto connection = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
    if (!connection || connection->exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK) {
        std::fprintf(stderr, "could not take the write lock\n");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    connection->exec(QStringLiteral("ROLLBACK"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    murmelo::FoundationSinks::install();
    QCoreApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--hold-write-lock") == 0)
        return holdWriteLock(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database path>\n", argv[0]);
        return 2;
    }

    TranscriptionStoreEnvironment environment;
    environment.databasePath = QString::fromLocal8Bit(argv[1]);
    environment.bookkeeping = std::make_shared<SettingsHistoryStoreBookkeeping>(
        QFileInfo(environment.databasePath).path() + QStringLiteral("/defaults.ini"));
    environment.report = [](const TrackedError &error, ReportLogging, const char *) {
        std::fprintf(stderr, "report: %s\n", error.code.toUtf8().constData());
    };
    environment.recordEvent = [](const QString &, const DiagnosticsFields &) {};
    environment.clock = &Clock::system();

    TranscriptionStore store(environment);
    if (!QCoro::waitFor(store.waitUntilOpened()))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    for (qint64 index = 0;; ++index) {
        TranscriptionStore::ReadyTranscript transcript;
        transcript.text = QStringLiteral("dictation %1 ").arg(index) + QString(200, QLatin1Char('w'));
        transcript.timestamp = QDateTime::currentDateTimeUtc();
        transcript.duration = 1.5;
        transcript.audioFileID = QStringLiteral("session:child-%1").arg(index);
        const auto id = QCoro::waitFor(store.createReadyTranscriptAsync(transcript));
        if (!id)
            return 1;
        std::printf("%s\n", id->toString(QUuid::WithoutBraces).toUtf8().constData());
        std::fflush(stdout);
    }
}
