#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace murmelo::testing {

namespace {

std::unique_ptr<QTemporaryDir> &rootDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void makeFolders(const QString &base, QProcessEnvironment *environment)
{
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                   {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"}};
    for (const auto &entry : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(entry.folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (environment)
            environment->insert(QLatin1String(entry.variable), path);
        else
            qputenv(entry.variable, path.toLocal8Bit());
    }
}

} // namespace

void TestEnvironment::isolateProcess()
{
    rootDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/murmelo-test-XXXXXX"));
    makeFolders(rootDir()->path(), nullptr);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("MURMELO_TEST_DATA_ROOT");
    qunsetenv("MURMELO_TEST_DEFAULTS_SUITE");
}

QString TestEnvironment::root()
{
    return rootDir() ? rootDir()->path() : QString();
}

QProcessEnvironment TestEnvironment::childEnvironment(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    makeFolders(folder, &environment);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("MURMELO_TEST_DATA_ROOT"));
    environment.remove(QStringLiteral("MURMELO_TEST_DEFAULTS_SUITE"));
    return environment;
}

QString TestEnvironment::programPath(const QString &name)
{
    return QStringLiteral(MURMELO_BINARY_DIR) + QStringLiteral("/bin/") + name;
}

} // namespace murmelo::testing
