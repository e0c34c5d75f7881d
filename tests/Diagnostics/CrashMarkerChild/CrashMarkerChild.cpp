// A stand-in application run for the crash marker tests: performs the marker steps
// named on the command line, in order, then ends the way the last argument says.
//
//   murmelo_crash_marker_child <step>... <ending>
//   steps:   launch | completed | quit:<source> | clean
//   ending:  exit | sigkill | sigsegv
//
// The diagnostics folder comes from MURMELO_TEST_DATA_ROOT, as in the application.
#include "Diagnostics/CrashMarker.h"
#include "Services/Analytics/ErrorReporting/FoundationSinks.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

int *nothing()
{
    static int *volatile pointer = nullptr;
    return pointer;
}

} // namespace

int main(int argc, char **argv)
{
    murmelo::FoundationSinks::install();
    using murmelo::CrashMarker;
    // No core file for the deliberate crash.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    for (int i = 1; i < argc; ++i) {
        const QString step = QString::fromLocal8Bit(argv[i]);
        if (step == QLatin1String("launch")) {
            CrashMarker::markLaunchStarted();
        } else if (step == QLatin1String("completed")) {
            CrashMarker::markLaunchCompleted();
        } else if (step.startsWith(QLatin1String("quit:"))) {
            CrashMarker::markQuitRequested(step.mid(5));
        } else if (step == QLatin1String("clean")) {
            CrashMarker::markCleanExit();
        } else if (step == QLatin1String("exit")) {
            return 0;
        } else if (step == QLatin1String("sigkill")) {
            std::raise(SIGKILL);
        } else if (step == QLatin1String("sigsegv")) {
            *nothing() = 1;
        } else {
            std::fprintf(stderr, "unknown step: %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
