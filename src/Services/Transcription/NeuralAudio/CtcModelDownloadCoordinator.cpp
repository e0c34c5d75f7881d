#include "Services/Transcription/NeuralAudio/CtcModelDownloadCoordinator.h"

#include <QDir>
#include <QFileInfo>

namespace murmelo {

CtcModelDownloadCoordinator &CtcModelDownloadCoordinator::shared()
{
    static CtcModelDownloadCoordinator instance;
    return instance;
}

QString CtcModelDownloadCoordinator::key(const QString &directory)
{
    return QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
}

int CtcModelDownloadCoordinator::joinedCallers(const QString &directory)
{
    std::lock_guard lock(m_mutex);
    return m_inFlightLoads.value(key(directory)).joined;
}

CtcModelDownloadCoordinator::LoadResult CtcModelDownloadCoordinator::loadModels(
    const QString &directory, const Loader &load)
{
    const QString folder = key(directory);
    std::promise<LoadResult> promise;
    std::shared_future<LoadResult> joined;
    {
        std::lock_guard lock(m_mutex);
        if (auto running = m_inFlightLoads.find(folder); running != m_inFlightLoads.end()) {
            joined = running->result;
            ++running->joined;
        } else {
            m_inFlightLoads.insert(folder, {promise.get_future().share(), 0});
        }
    }
    if (joined.valid())
        return joined.get();

    LoadResult result
        = tl::unexpected(NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::modelLoadFailed,
            QStringLiteral("the keyword recogniser could not be loaded")));
    try {
        result = load();
    } catch (const std::exception &error) {
        // Joined callers must never wait for a load that ended by an exception.
        result = tl::unexpected(NeuralAudioEngineErrors::make(
            NeuralAudioEngineErrorKind::modelLoadFailed, QString::fromUtf8(error.what())));
    }
    {
        std::lock_guard lock(m_mutex);
        m_inFlightLoads.remove(folder);
    }
    promise.set_value(result);
    return result;
}

} // namespace murmelo
