#pragma once

#include "App/CLIRoute.h"
#include "App/PerfBenchmarkConfig.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// The program entry. It reads the arguments once, before any other work, and either
// runs one command-line route, which ends the process with the route's own status,
// or hands over to the application life.
class MurmeloMain {
public:
    using CLIRoute = murmelo::CLIRoute;
    using PerfBenchmarkConfig = murmelo::PerfBenchmarkConfig;

    static inline const QString defaultNativeITNInput = QStringLiteral("I have twenty one apples");

    static int main(int argc, char **argv);

    // The complete argument list, program path first; nothing means the application
    // starts. The first matching flag decides, wherever it stands. No side effects.
    static std::optional<CLIRoute> parseRoute(const QStringList &arguments);
    // Hands the route to its handler, which ends the process.
    [[noreturn]] static void run(const CLIRoute &route);

    static void startRouteWatchdog(const QString &name, double seconds);

    // Route bodies. Each ends the process itself.
    static QCoro::Task<> exportDiagnosticsAndExit();
    static QCoro::Task<> runStartupBootstrapSmoke();
    [[noreturn]] static void runNativeITNSmoke(const QString &input);
    static QCoro::Task<> runSentryTest();
    static QCoro::Task<> runPerfBenchmark(PerfBenchmarkConfig config);

    // True when another process of this user runs the application.
    static bool isAnotherInstanceRunning();
};

} // namespace murmelo
