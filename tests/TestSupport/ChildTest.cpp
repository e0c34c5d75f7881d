#include "TestSupport/ChildTest.h"

#include "TestSupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QProcess>

namespace murmelo::testing {

bool ChildTestResult::passed() const
{
    return exitCode == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"))
        && !output.contains(QStringLiteral("SKIPPED"));
}

ChildTestResult runChildTest(
    const QString &testName, const QString &folder, const QMap<QString, QString> &variables)
{
    QProcessEnvironment environment = TestEnvironment::childEnvironment(folder);
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    ChildTestResult result;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        result.output = QStringLiteral("the child did not finish within a minute");
        return result;
    }
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.output = QString::fromUtf8(child.readAll());
    return result;
}

} // namespace murmelo::testing
