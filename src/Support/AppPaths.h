#pragma once

#include "Settings/SpeechModelSelection.h"

#include <QString>

#include <optional>

namespace murmelo {

// Where the application keeps its files. The root is resolved once per process:
// $XDG_DATA_HOME/Murmelo (~/.local/share/Murmelo), or the test data root given by
// MURMELO_TEST_DATA_ROOT. Folder accessors create their folder on every call and
// always return the location; file accessors create only the parent folder.
class AppPaths {
public:
    static QString murmeloRoot();
    static QString recordingsDirectory();
    static QString importedFilesDirectory();
    static QString databaseURL();
    static QString recordingJournalURL();
    static QString autoDictionaryHelperDirectory();
    static QString whisperRuntimeModelsDirectory();
    static QString whisperRuntimeHubModelsDirectory();
    static QString whisperRuntimeTokenizersDirectory();
    static QString neuralAudioModelsDirectory();
    static QString neuralAudioModelPath(SpeechModelSelection selection);
    static QString neuralAudioModelDirectory(SpeechModelSelection selection);

    static QString ensureDirectory(const QString &path);
    static void removeStaleSymlinkIfNeeded(const QString &path,
                                           const std::optional<QString> &expectedDestination = std::nullopt);
    static std::optional<QString> symlinkDestination(const QString &path);
    static std::optional<QString> testDataRoot();
    static void applyTestOverridesIfNeeded();
};

} // namespace murmelo
