// The benchmark program, started as scripts/bench.sh starts it, keeps out of the
// folders it was given: it logs, reports and writes stores in its own temporary ones.
#include "TestSupport/TestEnvironment.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using murmelo::testing::TestEnvironment;

namespace {

QStringList entriesUnder(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

TEST(BenchmarkProcessTest, LeavesTheGivenDataAndConfigFoldersUntouched)
{
    const QString program = TestEnvironment::programPath(QStringLiteral("murmelo_bench"));
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the benchmarks are not built (MURMELO_BUILD_BENCH=OFF)";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QProcessEnvironment environment = TestEnvironment::childEnvironment(folder.path());

    QProcess bench;
    bench.setProcessEnvironment(environment);
    bench.setProcessChannelMode(QProcess::MergedChannels);
    // A capture start and stop logs and writes diagnostics like the application does.
    bench.start(program, {QStringLiteral("--benchmark_filter=BM_CaptureStartToRecording")});
    ASSERT_TRUE(bench.waitForFinished(120000)) << bench.readAll().toStdString();
    const QByteArray output = bench.readAll();
    ASSERT_EQ(bench.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("BM_CaptureStartToRecording")) << output.toStdString();

    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"}) {
        SCOPED_TRACE(variable);
        EXPECT_EQ(entriesUnder(environment.value(QLatin1String(variable))), QStringList());
    }
}

} // namespace
