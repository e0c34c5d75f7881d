#pragma once

#include "Settings/SpeechModelSelection.h"

#include <QString>

#include <functional>
#include <optional>

namespace murmelo {

class DiagnosticsEventStore;
struct TrackedError;

// Where the application keeps its files. The root is resolved once per process:
// $XDG_DATA_HOME/Murmelo (~/.local/share/Murmelo), or the test data root given by
// MURMELO_TEST_DATA_ROOT. Folder accessors create their folder on every call and
// always return the location; file accessors create only the parent folder.
// Failures are reported and the location is returned all the same, so the
// caller's own file operation fails and is handled there. Any thread may call.
//
// Without a usable data folder the application stops: it prints the reason on
// standard error and exits with `stopExitStatus`, never falling back to another
// location.
class AppPaths {
public:
    // The model hub the Whisper models are downloaded from, as organisation and
    // repository; the Whisper model catalogue uses the same pair.
    static constexpr char whisperHubOrganisation[] = "murmelo";
    static constexpr char whisperHubRepository[] = "whisper-models";

    // EX_CANTCREAT of sysexits.h: the program cannot have the folders it needs.
    static constexpr int stopExitStatus = 73;

    static QString murmeloRoot();
    static QString recordingsDirectory();
    static QString importedFilesDirectory();
    static QString databaseURL();
    static QString recordingJournalURL();
    static QString autoDictionaryHelperDirectory();
    static QString whisperRuntimeModelsDirectory();
    static QString whisperRuntimeHubModelsDirectory();
    static QString whisperRuntimeTokenizersDirectory();
    // Beside the root (the parent of the root, not the root) in ordinary runs;
    // inside the test data root in test runs.
    static QString neuralAudioModelsDirectory();
    // Creates only the on-device models folder, neither "Models" nor the model's folder.
    static QString neuralAudioModelPath(SpeechModelSelection selection);
    static QString neuralAudioModelDirectory(SpeechModelSelection selection);

    // Makes sure a folder exists at the path: a dangling symbolic link there is
    // removed first; something other than a folder is reported and left alone.
    static QString ensureDirectory(const QString &path);
    // Removes the symbolic link at the path (never what it points to) when its
    // destination is missing, or differs from the expected destination when one is given.
    static void removeStaleSymlinkIfNeeded(
        const QString &path, const std::optional<QString> &expectedDestination = std::nullopt);
    // The cleaned destination of the symbolic link at the path (a relative destination
    // is taken from the link's folder); none when there is no link.
    static std::optional<QString> symlinkDestination(const QString &path);
    // MURMELO_TEST_DATA_ROOT, read at each call. Counts only when it is an absolute
    // path without ".." components: anything else is refused with a line on standard
    // error and counts as unset, so the root can never land relative to the working
    // folder or outside the folder the test named.
    static std::optional<QString> testDataRoot();
    // In a test run, points the ordinary on-device models folder (data folder /
    // "NeuralAudio") at test data root / "NeuralAudio" with a symbolic link. Called
    // once, early, by the application scene.
    static void applyTestOverridesIfNeeded();

    // For tests: where reports and diagnostics events go (empty / null restores
    // the defaults), and forgetting the resolved root so the next use resolves it
    // again. Call while no other thread uses AppPaths.
    using ReportHandler = std::function<void(const TrackedError &error, const char *function)>;
    static void setReportHandlerForTesting(ReportHandler handler);
    static void setEventStoreForTesting(DiagnosticsEventStore *store);
    static void resetRootForTesting();
};

} // namespace murmelo
