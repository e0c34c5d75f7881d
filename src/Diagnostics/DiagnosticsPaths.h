#pragma once

#include <QString>

namespace murmelo {

// Where the diagnostics keep their files: the folder "Diagnostics" of the
// application's data folder.
class DiagnosticsPaths {
public:
    static QString folder();
    // Crash reports of our own that the crash handler leaves for the next launch.
    static QString crashReportsFolder(const QString &diagnosticsFolder);
};

} // namespace murmelo
