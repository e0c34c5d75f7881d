#include "Services/Analytics/ErrorReporting/FoundationSinks.h"

#include <QCoreApplication>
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
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"}};
    for (const auto &entry : folders) {
        const QString path = root.path() + QLatin1Char('/') + QLatin1String(entry.folder);
        if (!QDir().mkpath(path))
            return false;
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(entry.variable, path.toLocal8Bit());
    }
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
