#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace murmelo {

// Where the diagnostics keep their files: the folder "Diagnostics" of the
// application's data folder.
class DiagnosticsPaths {
public:
    static QString folder();
    // The path of `fileName` in `folder`, or in the application's diagnostics folder
    // when no folder is given.
    static QString file(const std::optional<QString> &folder, const QString &fileName);
    // The same, for a log writer: the application's folder is resolved on the first
    // write (on the writer's thread, never while a store is being built) and kept.
    static std::function<QString()> fileProvider(
        const std::optional<QString> &folder, const QString &fileName);
    // Crash reports of our own that the crash handler leaves for the next launch.
    static QString crashReportsFolder(const QString &diagnosticsFolder);
};

} // namespace murmelo
