#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Platform/SystemLog.h"
#include "Support/Logger.h"

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

class NullAppLog final : public DiagnosticsAppLogStore {
public:
    void append(const QString &, const QString &, const QString &, const QDateTime &) override { }
    void flush() override { }
};

class NullSystemLog final : public SystemLog {
public:
    void write(Type, const QString &, const QString &) override { }
};

// The logger's own cost without input and output: the fold check under its lock,
// the key and the line. A repeated warning is folded, so this is the common path
// of a noisy caller.
void BM_LoggerRepeatedWarning(benchmark::State &state)
{
    NullAppLog appLog;
    NullSystemLog systemLog;
    Logger::setRoutingForTesting({&appLog, &systemLog, nullptr});
    const QString message = QStringLiteral("Input device lost");
    for (auto _ : state)
        Logger::warning(message, LogCategory::audio);
    Logger::setRoutingForTesting({});
}
BENCHMARK(BM_LoggerRepeatedWarning);

void BM_LoggerAlternatingWarnings(benchmark::State &state)
{
    NullAppLog appLog;
    NullSystemLog systemLog;
    Logger::setRoutingForTesting({&appLog, &systemLog, nullptr});
    const QString first = QStringLiteral("Input device lost");
    const QString second = QStringLiteral("Input device found");
    bool flip = false;
    for (auto _ : state) {
        Logger::warning(flip ? first : second, LogCategory::audio);
        flip = !flip;
    }
    Logger::setRoutingForTesting({});
}
BENCHMARK(BM_LoggerAlternatingWarnings);

void BM_LoggerDebug(benchmark::State &state)
{
    const QString message = QStringLiteral("Buffer 512 frames");
    for (auto _ : state)
        Logger::debug(message, LogCategory::audio);
}
BENCHMARK(BM_LoggerDebug);

} // namespace
