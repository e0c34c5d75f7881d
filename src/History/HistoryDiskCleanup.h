#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace murmelo {

// The file work of clearing and deleting history: recordings, imported files and
// history backups. Plain functions over folders given by the caller, so they run
// on any thread and tests point them at fixture folders.
class HistoryDiskCleanup {
public:
    using Report = std::function<void(const TrackedError &error, const char *function)>;

    // Removes every folder and ".wav" file directly in `recordingsFolder`, except
    // hidden entries and the session folders named in `protectedSessions`; the
    // number removed.
    static int removeArchivedRecordings(
        const QString &recordingsFolder, const QSet<QString> &protectedSessions, const Report &report);
    // Removes the files directly in `importedFolder`, then the folder itself with
    // whatever is left; the number of files removed.
    static int removeImportedFiles(const QString &importedFolder, const Report &report);
    // Removes the "MurmeloHistoryBackup-*" folders in `backupsFolder`, which hold
    // full copies of the history; the number removed.
    static int removeHistoryBackups(const QString &backupsFolder);

    // True when the named file existed in `importedFolder` and was removed. A name
    // that could leave the folder removes nothing.
    static bool removeImportedFile(const QString &importedFolder, const QString &name, const Report &report);
    // Removes the session folder named by a "session:" reference, unless it is
    // protected; true when it existed and was removed.
    static bool removeSessionRecording(const QString &recordingsFolder,
        const std::optional<QString> &reference, const QSet<QString> &protectedSessions,
        const Report &report);
};

} // namespace murmelo
