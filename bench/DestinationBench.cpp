#include "Platform/fakes/FakeActiveWindowSource.h"
#include "Support/ActiveAppDetector.h"
#include "Support/Async/ManualClock.h"
#include "Support/DestinationClassifier.h"

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

// Target: well under 50 µs per classification, the catch-all (every rule tried)
// being the slowest case.
void BM_ClassifyDestination(benchmark::State &state)
{
    const std::pair<const char *, const char *> inputs[] = {
        {"com.microsoft.VSCode", "Visual Studio Code"},
        {"org.mozilla.firefox", "Firefox"},
        {"org.gnome.Calculator", "Calculator"},
    };
    const auto &[identifier, name] = inputs[state.range(0)];
    const QString title = QStringLiteral("Inbox - Gmail — Mozilla Firefox");
    (void)DestinationClassifier::appRules();
    for (auto _ : state)
        benchmark::DoNotOptimize(ActiveAppDetector::classifyDestination(
            QString::fromUtf8(identifier), QString::fromUtf8(name), title));
}
BENCHMARK(BM_ClassifyDestination)->Arg(0)->Arg(1)->Arg(2);

// Target: a cache hit under 20 µs (the detection thread round trip included).
void BM_DetectorCacheHit(benchmark::State &state)
{
    auto windows = std::make_shared<FakeActiveWindowSource>();
    DesktopWindow window;
    window.windowId = 1;
    window.processIdentifier = 42;
    window.wmClassInstance = QStringLiteral("code");
    window.wmClassName = QStringLiteral("Code");
    window.title = QStringLiteral("main.cpp");
    windows->activate(window);
    ManualClock clock;
    ActiveAppDetector detector(ActiveAppDetector::Dependencies {
        .windows = windows,
        .applications = std::make_shared<RunningApplicationResolver>(nullptr),
        .clock = &clock,
        .ownProcessIdentifier = 1,
    });
    detector.detectActiveApp();
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detectActiveApp());
}
BENCHMARK(BM_DetectorCacheHit);

} // namespace
