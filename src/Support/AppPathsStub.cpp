// Temporary minimal implementation; the complete one replaces this file.
#include "Support/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace murmelo {

std::optional<QString> AppPaths::testDataRoot()
{
    const QString value = qEnvironmentVariable("MURMELO_TEST_DATA_ROOT");
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

QString AppPaths::ensureDirectory(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

QString AppPaths::murmeloRoot()
{
    static const QString root = [] {
        if (auto test = testDataRoot())
            return ensureDirectory(*test);
        return ensureDirectory(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/Murmelo"));
    }();
    return root;
}

QString AppPaths::recordingsDirectory() { return ensureDirectory(murmeloRoot() + QStringLiteral("/Recordings")); }
QString AppPaths::importedFilesDirectory() { return ensureDirectory(murmeloRoot() + QStringLiteral("/ImportedFiles")); }
QString AppPaths::databaseURL()
{
    return ensureDirectory(murmeloRoot() + QStringLiteral("/Database")) + QStringLiteral("/murmelo.sqlite");
}
QString AppPaths::recordingJournalURL()
{
    return ensureDirectory(murmeloRoot() + QStringLiteral("/Journals")) + QStringLiteral("/recording-journal.json");
}
QString AppPaths::autoDictionaryHelperDirectory()
{
    return ensureDirectory(murmeloRoot() + QStringLiteral("/AutoDictionaryHelper"));
}
QString AppPaths::whisperRuntimeModelsDirectory() { return ensureDirectory(murmeloRoot() + QStringLiteral("/WhisperRuntime")); }
QString AppPaths::whisperRuntimeHubModelsDirectory() { return ensureDirectory(whisperRuntimeModelsDirectory() + QStringLiteral("/Models")); }
QString AppPaths::whisperRuntimeTokenizersDirectory() { return ensureDirectory(whisperRuntimeModelsDirectory() + QStringLiteral("/Tokenizers")); }
QString AppPaths::neuralAudioModelsDirectory() { return ensureDirectory(murmeloRoot() + QStringLiteral("/NeuralAudio")); }
QString AppPaths::neuralAudioModelPath(SpeechModelSelection selection)
{
    return neuralAudioModelsDirectory() + QStringLiteral("/Models/") + enumToString(selection);
}
QString AppPaths::neuralAudioModelDirectory(SpeechModelSelection selection) { return ensureDirectory(neuralAudioModelPath(selection)); }
void AppPaths::removeStaleSymlinkIfNeeded(const QString &, const std::optional<QString> &) {}
std::optional<QString> AppPaths::symlinkDestination(const QString &) { return std::nullopt; }
void AppPaths::applyTestOverridesIfNeeded() {}

} // namespace murmelo
