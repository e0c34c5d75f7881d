#include "Services/Transcription/ModelInstaller.h"

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioModelCatalog.h"
#include "Support/AppPaths.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFileInfo>

namespace murmelo {

ModelInstaller &ModelInstaller::shared()
{
    static ModelInstaller *installer = new ModelInstaller;
    return *installer;
}

QCoro::Task<void> ModelInstaller::ensureModelsReadyForCurrentRelease(std::optional<SpeechModelSelection>)
{
    ++m_releaseChecksStarted;
    Logger::debug(
        QStringLiteral("Release model check: no on-device models in this build"), LogCategory::models);
    co_return;
}

QString ModelInstaller::modelDirectory(SpeechModelSelection selection)
{
    return AppPaths::neuralAudioModelDirectory(selection);
}

bool ModelInstaller::mandarinModelsExist(const QString &folder, MandarinPrecision)
{
    const auto &spec = NeuralAudioModelCatalog::spec(SpeechModelSelection::chinese);
    for (const auto &file : spec.files) {
        const QFileInfo info(QDir(folder).filePath(file.fileName));
        if (!info.isFile() || (file.size && info.size() != *file.size))
            return false;
    }
    return true;
}

} // namespace murmelo
