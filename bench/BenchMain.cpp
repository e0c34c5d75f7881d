#include "Services/Analytics/ErrorReporting/FoundationSinks.h"
#include "TestSupport/IsolatedFolders.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Benchmarks log, report and write stores like the application does: every folder
// they could reach is a fresh temporary one, never the user's.
bool isolateProcess(const QTemporaryDir &root)
{
    if (!root.isValid())
        return false;
    if (!murmelo::testing::makeIsolatedFolders(root.path()))
        return false;
    qunsetenv("MURMELO_TEST_DATA_ROOT");
    qunsetenv("MURMELO_TEST_DEFAULTS_SUITE");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const QTemporaryDir root(QDir::tempPath() + QStringLiteral("/murmelo-bench-XXXXXX"));
    if (!isolateProcess(root)) {
        std::fprintf(stderr, "murmelo_bench: could not make its temporary folders\n");
        return 1;
    }
    murmelo::FoundationSinks::install();
    // Widgets (the overlay) need a GUI application; offscreen unless a platform is asked
    // for, so that no benchmark opens windows on the user's display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
