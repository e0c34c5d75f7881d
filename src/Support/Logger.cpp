#include "Support/Logger.h"

#include "Platform/ProcessInfo.h"
#include "Platform/SystemLog.h"
#include "Support/Async/Clock.h"

#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <atomic>
#include <optional>

namespace murmelo {

namespace {

constexpr double foldWindowSeconds = 10.0;

// The last message let through at warning level or above, and how often it has
// been seen since. Only key, firstTime and count decide; level and category are
// kept for whoever reads the state in a debugger.
struct DedupState {
    QString key;
    LogLevel level;
    LogCategory category;
    QDateTime firstTime;
    qint64 count = 1;
};

struct FoldState {
    QMutex mutex;
    std::optional<DedupState> last;
};

// Created on first use and never destroyed, so that logging during static
// destruction still finds its lock.
FoldState &foldState()
{
    static auto *state = new FoldState;
    return *state;
}

struct Routing {
    std::atomic<LogSink *> installedSink {nullptr};
    std::atomic<LogSink *> appLog {nullptr};
    std::atomic<SystemLog *> systemLog {nullptr};
    std::atomic<const Clock *> clock {nullptr};
};

Routing &routing()
{
    static auto *value = new Routing;
    return *value;
}

LogSink *appLog()
{
    if (LogSink *sink = routing().appLog.load(std::memory_order_acquire))
        return sink;
    return routing().installedSink.load(std::memory_order_acquire);
}

SystemLog &systemLog()
{
    SystemLog *log = routing().systemLog.load(std::memory_order_acquire);
    return log ? *log : SystemLog::shared();
}

const Clock &clock()
{
    const Clock *value = routing().clock.load(std::memory_order_acquire);
    return value ? *value : Clock::system();
}

struct FoldDecision {
    bool write = true;
    std::optional<qint64> suppressed;
    QDateTime now;
};

FoldDecision foldCheck(const QString &message, LogLevel level, LogCategory category)
{
    const QString key = QString::number(int(level)) + QLatin1Char(':') + enumToString(category)
        + QLatin1Char(':') + message;
    FoldState &state = foldState();
    QMutexLocker lock(&state.mutex);
    FoldDecision decision;
    decision.now = clock().now();
    if (!state.last) {
        state.last = DedupState {key, level, category, decision.now, 1};
        return decision;
    }
    const double elapsed = double(state.last->firstTime.msecsTo(decision.now)) / 1000.0;
    if (state.last->key == key && elapsed < foldWindowSeconds) {
        ++state.last->count;
        decision.write = false;
        return decision;
    }
    if (state.last->count >= 2)
        decision.suppressed = state.last->count - 1;
    state.last = DedupState {key, level, category, decision.now, 1};
    return decision;
}

std::optional<SystemLog::Type> systemLogType(LogLevel level)
{
    switch (level) {
    case LogLevel::warning:
        return SystemLog::Type::standard;
    case LogLevel::error:
        return SystemLog::Type::error;
    case LogLevel::fault:
        return SystemLog::Type::fault;
    case LogLevel::debug:
    case LogLevel::info:
        break;
    }
    return std::nullopt;
}

QString marker(LogLevel level)
{
    switch (level) {
    case LogLevel::warning:
        return QStringLiteral("\u26A0\uFE0F");
    case LogLevel::error:
        return QStringLiteral("\u274C");
    case LogLevel::fault:
        return QString::fromUtf8("\xF0\x9F\x92\xA5");
    case LogLevel::debug:
    case LogLevel::info:
        break;
    }
    return {};
}

void write(const QString &message, LogLevel level, LogCategory category, const QDateTime &timestamp)
{
    if (level < LogLevel::info)
        return;
    const QString categoryName = enumToString(category);
    if (LogSink *sink = appLog())
        sink->append(enumToString(level), categoryName, message, timestamp);
    if (const auto type = systemLogType(level)) {
        const QString line = QLatin1Char('[') + categoryName + QStringLiteral("] ") + marker(level)
            + QLatin1Char(' ') + message;
        systemLog().write(*type, categoryName, line);
    }
}

QString summaryLine(qint64 suppressed)
{
    return QStringLiteral("(suppressed %1 similar message%2)")
        .arg(suppressed)
        .arg(suppressed == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

void Logger::log(const QString &message, LogLevel level, LogCategory category)
{
    if (level == LogLevel::debug)
        return;
    if (level == LogLevel::info) {
        write(message, level, category, clock().now());
        return;
    }
    const FoldDecision decision = foldCheck(message, level, category);
    if (decision.suppressed)
        write(summaryLine(*decision.suppressed), LogLevel::info, category, decision.now);
    if (decision.write)
        write(message, level, category, decision.now);
}

void Logger::debug(const QString &message, LogCategory category)
{
    log(message, LogLevel::debug, category);
}

void Logger::info(const QString &message, LogCategory category)
{
    log(message, LogLevel::info, category);
}

void Logger::warning(const QString &message, LogCategory category)
{
    log(message, LogLevel::warning, category);
}

void Logger::error(const QString &message, LogCategory category)
{
    log(message, LogLevel::error, category);
}

void Logger::fault(const QString &message, LogCategory category)
{
    log(message, LogLevel::fault, category);
}

void Logger::logTranscriptionCompleted(const QString &text)
{
    qsizetype characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++characters;
    info(QStringLiteral("Transcription completed (%1 characters)").arg(characters),
        LogCategory::transcription);
}

void Logger::trace(const QString &)
{
}

QString Logger::redactedRequestAddress(const QString &address)
{
    static const QRegularExpression keyValue(
        QStringLiteral("key=[\\w-]+"), QRegularExpression::UseUnicodePropertiesOption);
    QString redacted = address;
    redacted.replace(keyValue, QStringLiteral("key=***"));
    return redacted;
}

void Logger::logRequest(const QString &address)
{
    debug(QStringLiteral("Request to: ") + redactedRequestAddress(address), LogCategory::network);
}

QString Logger::subsystem()
{
    return QString::fromLatin1(BundleInfo::identifier);
}

void Logger::installSink(LogSink *sink)
{
    routing().installedSink.store(sink, std::memory_order_release);
}

void Logger::setRoutingForTesting(const LoggerRouting &newRouting)
{
    routing().appLog.store(newRouting.appLog, std::memory_order_release);
    routing().systemLog.store(newRouting.systemLog, std::memory_order_release);
    routing().clock.store(newRouting.clock, std::memory_order_release);
    FoldState &state = foldState();
    QMutexLocker lock(&state.mutex);
    state.last.reset();
}

} // namespace murmelo
