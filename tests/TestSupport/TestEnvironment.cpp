#include "TestSupport/TestEnvironment.h"

#include "TestSupport/IsolatedFolders.h"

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

} // namespace

void TestEnvironment::isolateProcess()
{
    rootDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/murmelo-test-XXXXXX"));
    makeIsolatedFolders(rootDir()->path());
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
    makeIsolatedFolders(folder, &environment);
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
