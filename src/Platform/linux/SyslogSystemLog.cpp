#include "Platform/linux/SyslogSystemLog.h"

#include "Platform/ProcessInfo.h"

#include <QByteArray>

#include <syslog.h>

namespace murmelo {

namespace {

int priority(SystemLog::Type type)
{
    switch (type) {
    case SystemLog::Type::standard:
        return LOG_WARNING;
    case SystemLog::Type::error:
        return LOG_ERR;
    case SystemLog::Type::fault:
        return LOG_CRIT;
    }
    return LOG_WARNING;
}

} // namespace

SyslogSystemLog::SyslogSystemLog(int echoDescriptor)
    : m_echoDescriptor(echoDescriptor)
    , m_echoes(::isatty(echoDescriptor) == 1)
{
    // The identifier is a string of static storage, as openlog() requires.
    ::openlog(BundleInfo::identifier, LOG_PID, LOG_USER);
}

void SyslogSystemLog::write(Type type, const QString &, const QString &line)
{
    QByteArray bytes = line.toUtf8();
    ::syslog(priority(type), "%s", bytes.constData());
    if (!m_echoes)
        return;
    bytes.append('\n');
    // One write per line, so lines of different threads do not interleave.
    [[maybe_unused]] const ssize_t written
        = ::write(m_echoDescriptor, bytes.constData(), size_t(bytes.size()));
}

SystemLog &SystemLog::shared()
{
    static auto *log = new SyslogSystemLog();
    return *log;
}

} // namespace murmelo
