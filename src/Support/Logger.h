#pragma once

#include "Support/LogCategory.h"
#include "Support/LogSink.h"

#include <QString>

namespace murmelo {

class Clock;
class SystemLog;

// Where the logger writes and the clock it reads. A member left null means the
// process-wide one: the installed sink (Logger::installSink), SystemLog::shared(),
// Clock::system().
struct LoggerRouting {
    LogSink *appLog = nullptr;
    SystemLog *systemLog = nullptr;
    const Clock *clock = nullptr;
};

// The one logging facility. Debug messages are written nowhere; info and above go
// to the installed sink (the diagnostics application log; nowhere before one is
// installed); warning and above also go to the system log
// as "[category] <marker> message". Repeats of one warning-or-higher message within
// ten seconds of its writing are folded, and their number is written as one
// "(suppressed N similar messages)" info line before the next warning-or-higher
// message that is let through. Any thread may log.
// Never log transcript text, audio, clipboard content or secrets.
class Logger {
public:
    static void debug(const QString &message, LogCategory category);
    static void info(const QString &message, LogCategory category);
    static void warning(const QString &message, LogCategory category);
    static void error(const QString &message, LogCategory category);
    static void fault(const QString &message, LogCategory category);
    static void log(const QString &message, LogLevel level, LogCategory category);

    // Logs only the length of the text (in user-perceived characters), never the text.
    static void logTranscriptionCompleted(const QString &text);
    // Timing messages: built by callers, written nowhere.
    static void trace(const QString &message);
    // Logs the address with every "key=" value masked, at debug level.
    static void logRequest(const QString &address);
    static QString redactedRequestAddress(const QString &address);

    // The bundle identifier, under which the system log keeps the lines.
    static QString subsystem();

    // Where info-and-above lines go for the rest of the process; installed once at
    // start, before other threads log. Null: nowhere.
    static void installSink(LogSink *sink);

    // Replaces the destinations and the clock, and forgets any folded repeats.
    // For tests; call while no other thread logs.
    static void setRoutingForTesting(const LoggerRouting &routing);
};

} // namespace murmelo
