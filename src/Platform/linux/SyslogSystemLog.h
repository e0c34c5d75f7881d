#pragma once

#include "Platform/SystemLog.h"

#include <unistd.h>

namespace murmelo {

// syslog(3) under the bundle identifier, which the journal keeps with the
// identifier as SYSLOG_IDENTIFIER. When the echo descriptor is a terminal (a
// developer running the program by hand) each line is also written there.
class SyslogSystemLog final : public SystemLog {
public:
    explicit SyslogSystemLog(int echoDescriptor = STDERR_FILENO);

    void write(Type type, const QString &category, const QString &line) override;

private:
    int m_echoDescriptor;
    bool m_echoes;
};

} // namespace murmelo
