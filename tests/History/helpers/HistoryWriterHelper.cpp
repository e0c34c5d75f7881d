// Writes finished transcripts into the history database given as its argument, one
// after another, and prints the id of each once its write has returned. The crash
// test kills it at an arbitrary moment and then checks the database.
#include "History/SettingsHistoryStoreBookkeeping.h"
#include "History/TranscriptionStore.h"
#include "Services/Analytics/ErrorReporting/FoundationSinks.h"
#include "Support/Async/Clock.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace murmelo;

int main(int argc, char **argv)
{
    murmelo::FoundationSinks::install();
    QCoreApplication application(argc, argv);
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
