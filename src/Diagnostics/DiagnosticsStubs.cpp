// Temporary stand-ins until the diagnostics stores land; they keep nothing.
#include "Diagnostics/CrashMarker.h"
#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Diagnostics/DiagnosticsEventStore.h"

namespace murmelo {

namespace {
class NullAppLogStore final : public DiagnosticsAppLogStore {
public:
    void append(const QString &, const QString &, const QString &, const QDateTime &) override {}
    void flush() override {}
};
class NullEventStore final : public DiagnosticsEventStore {
public:
    void record(const QString &, const DiagnosticsFields &, const QDateTime &) override {}
    void flush() override {}
};
} // namespace

DiagnosticsAppLogStore &DiagnosticsAppLogStore::shared()
{
    static NullAppLogStore store;
    return store;
}

DiagnosticsEventStore &DiagnosticsEventStore::shared()
{
    static NullEventStore store;
    return store;
}

void CrashMarker::markLaunchStarted() {}
void CrashMarker::markLaunchCompleted() {}
void CrashMarker::markQuitRequested() {}
void CrashMarker::markCleanExit() {}

} // namespace murmelo
