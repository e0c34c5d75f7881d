#pragma once

#include <QMap>
#include <QString>

namespace murmelo::testing {

// Runs one test of this test program in a child process: for what must not happen in
// the test process itself (a lowered file-size limit, another effective user). The
// child gets fresh XDG folders under `folder` and the given variables; a child test
// skips itself when its variable is missing, so it does nothing in a normal run.
struct ChildTestResult {
    int exitCode = -1;
    QString output;
    // Exited with 0 having run the one test, not skipped it.
    bool passed() const;
};

ChildTestResult runChildTest(
    const QString &testName, const QString &folder, const QMap<QString, QString> &variables);

} // namespace murmelo::testing
