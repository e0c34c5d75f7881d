#include "FuzzEnvironment.h"

#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Platform/SystemLog.h"
#include "Support/Logger.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace murmelo::fuzz {

namespace {

// Millions of inputs must not fill a log file or the system log.
class DiscardingAppLog final : public DiagnosticsAppLogStore {
public:
    void append(const QString &, const QString &, const QString &, const QDateTime &) override { }
    void flush() override { }
};

class DiscardingSystemLog final : public SystemLog {
public:
    void write(Type, const QString &, const QString &) override { }
};

} // namespace

void isolateProcess()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/murmelo-fuzz-XXXXXX"));
    for (const char *variable :
        {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        const QString path = root.path() + QLatin1Char('/') + QLatin1String(variable);
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    }
    static DiscardingAppLog appLog;
    static DiscardingSystemLog systemLog;
    Logger::setRoutingForTesting({&appLog, &systemLog, nullptr});
}

void check(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "Property failed: %s\n", property);
    std::abort();
}

} // namespace murmelo::fuzz
