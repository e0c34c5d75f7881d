#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace murmelo::testing {

class TestEnvironment {
public:
    // Points XDG_* at fresh folders under one temporary root and selects the offscreen
    // platform unless a display was chosen. Call before the Q*Application exists.
    static void isolateProcess();
    // The temporary root of this process.
    static QString root();
    // An environment for a child process with its own fresh XDG folders.
    static QProcessEnvironment childEnvironment(const QString &folder);
    // Path of a program built by the project (build/bin/<name>).
    static QString programPath(const QString &name);
};

} // namespace murmelo::testing
