#include "Platform/ProcessInfo.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace murmelo {

ProcessSnapshot ProcessSnapshot::current(int argc, char **argv)
{
    ProcessSnapshot snapshot;
    for (int i = 0; i < argc; ++i)
        snapshot.arguments.append(QString::fromLocal8Bit(argv[i]));
    snapshot.environment = QProcessEnvironment::systemEnvironment();
    snapshot.processIdentifier = ::getpid();
    return snapshot;
}

ProcessSnapshot ProcessSnapshot::current()
{
    ProcessSnapshot snapshot;
    snapshot.arguments = QCoreApplication::arguments();
    snapshot.environment = QProcessEnvironment::systemEnvironment();
    snapshot.processIdentifier = ::getpid();
    return snapshot;
}

} // namespace murmelo
