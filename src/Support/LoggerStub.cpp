// Temporary minimal implementation; the complete logger replaces this file.
#include "Support/Logger.h"

#include <cstdio>

namespace murmelo {

void Logger::log(const QString &message, LogLevel level, LogCategory category)
{
    if (level < LogLevel::warning)
        return;
    std::fprintf(stderr, "[%s] %s\n", qPrintable(enumToString(category)), qPrintable(message));
}
void Logger::debug(const QString &m, LogCategory c) { log(m, LogLevel::debug, c); }
void Logger::info(const QString &m, LogCategory c) { log(m, LogLevel::info, c); }
void Logger::warning(const QString &m, LogCategory c) { log(m, LogLevel::warning, c); }
void Logger::error(const QString &m, LogCategory c) { log(m, LogLevel::error, c); }
void Logger::fault(const QString &m, LogCategory c) { log(m, LogLevel::fault, c); }
void Logger::logTranscriptionCompleted(const QString &) {}
void Logger::trace(const QString &) {}
void Logger::logRequest(const QString &) {}

} // namespace murmelo
