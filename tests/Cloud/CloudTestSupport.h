#pragma once

#include "Support/ServiceHosts.h"
#include "TestSupport/FakeHttpsBackend.h"
#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace murmelo::testing {

// Points the service hosts at loopback: "localhost" as site host and web domain, the
// test server's host as backend API host, and the test authority as trusted CA.
inline void useLoopbackHosts(const QString &backendApiHost)
{
    const QString dataRoot = TestEnvironment::root() + QStringLiteral("/data-root");
    QDir().mkpath(dataRoot);
    qputenv("MURMELO_TEST_DATA_ROOT", dataRoot.toUtf8());
    qputenv("MURMELO_TEST_WEBSITE_HOST", "localhost");
    qputenv("MURMELO_TEST_WEB_DOMAIN", "localhost");
    qputenv("MURMELO_TEST_BACKEND_API_HOST", backendApiHost.toUtf8());
    qputenv("MURMELO_TEST_CA_FILE", TestCertificates::shared().caFile.toUtf8());
    ServiceHosts::resetForTesting();
}

// Process ids of the children of this process whose command name is curl.
inline QList<int> curlChildren()
{
    QList<int> pids;
    const QString me = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        if (text.contains(QStringLiteral("Name:\tcurl\n"))
            && text.contains(QStringLiteral("PPid:\t%1\n").arg(me)))
            pids.append(pid.toInt());
    }
    return pids;
}

inline int runningCurlChildren()
{
    return int(curlChildren().size());
}

} // namespace murmelo::testing
