#include "Platform/linux/SyslogSystemLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

using namespace murmelo;

namespace {

std::string readAvailable(int descriptor)
{
    std::string text;
    char buffer[512];
    pollfd poller {descriptor, POLLIN, 0};
    while (::poll(&poller, 1, 200) > 0) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, size_t(count));
    }
    return text;
}

TEST(SyslogSystemLogTest, EchoesLinesOnlyToATerminal)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    {
        SyslogSystemLog log(terminal);
        log.write(
            SystemLog::Type::error, QStringLiteral("audio"), QStringLiteral("[audio] ❌ Input device lost"));
    }
    const std::string echoed = readAvailable(controller);
    EXPECT_NE(echoed.find("[audio] ❌ Input device lost"), std::string::npos) << echoed;
    ::close(controller);
    ::close(terminal);

    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
    {
        SyslogSystemLog log(pipe[1]);
        log.write(
            SystemLog::Type::standard, QStringLiteral("ui"), QStringLiteral("[ui] ⚠️ Not a terminal"));
    }
    char byte;
    EXPECT_EQ(::read(pipe[0], &byte, 1), -1) << "nothing is echoed into a pipe";
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
