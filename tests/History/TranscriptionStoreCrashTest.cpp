#include "HistoryTestSupport.h"

#include "History/HistoryDatabase.h"
#include "History/TranscriptionStore.h"
#include "TestSupport/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// The ids the child reported as written; a line cut off by the kill is not one.
QStringList completedLines(const QByteArray &output)
{
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

TEST(StoreCrashTest, KilledWriterLeavesADatabaseWithEveryCommittedRow)
{
    StoreFixture fixture;
    QProcess child;
    child.setProcessEnvironment(
        TestEnvironment::childEnvironment(TestEnvironment::root() + QStringLiteral("/child")));
    child.start(TestEnvironment::programPath(QStringLiteral("murmelo-history-writer-helper")),
        {fixture.databasePath()});
    ASSERT_TRUE(child.waitForStarted(10000));

    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // Let it write a good number of rows, then kill it wherever it is.
    while (completedLines(output).size() <= 150 && timer.elapsed() < 60000) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    output += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QStringList ids = completedLines(output);
    ASSERT_FALSE(ids.isEmpty());
    ASSERT_EQ(ids.takeFirst(), QStringLiteral("ready"));
    ASSERT_GE(ids.size(), 150);

    TranscriptionStore store(fixture.environment());
    ASSERT_TRUE(QCoro::waitFor(store.waitUntilOpened()));
    EXPECT_FALSE(fixture.sink->eventNames().contains(QStringLiteral("swiftdata_store_corruption_suspected")));
    EXPECT_GE(QCoro::waitFor(store.totalCount()), ids.size());
    store.close();

    auto database = HistoryDatabase::openReadOnly(fixture.databasePath());
    for (const QString &id : ids)
        EXPECT_TRUE(database->transcript(QUuid::fromString(id)).has_value()) << id.toStdString();
    EXPECT_EQ(queryInteger(fixture.databasePath(),
                  QStringLiteral("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'")),
        1);
}

} // namespace
