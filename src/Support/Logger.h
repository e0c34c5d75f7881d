#pragma once

#include "Support/LogCategory.h"

#include <QString>

namespace murmelo {

// The one logging facility. Info and above go to the diagnostics application log;
// warning and above also go to the system log. Repeats of one warning-or-higher
// message within ten seconds are folded into a later "(suppressed N similar
// messages)" line. Never log transcript text, audio, clipboard content or secrets.
class Logger {
public:
    static void debug(const QString &message, LogCategory category);
    static void info(const QString &message, LogCategory category);
    static void warning(const QString &message, LogCategory category);
    static void error(const QString &message, LogCategory category);
    static void fault(const QString &message, LogCategory category);
    static void log(const QString &message, LogLevel level, LogCategory category);

    // Logs only the length of the text, never the text.
    static void logTranscriptionCompleted(const QString &text);
    // Timing messages: built by callers, written nowhere.
    static void trace(const QString &message);
    static void logRequest(const QString &address);
};

} // namespace murmelo
