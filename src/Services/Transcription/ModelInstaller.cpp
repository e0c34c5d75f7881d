#include "Services/Transcription/ModelInstaller.h"

#include "Support/Logger.h"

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

} // namespace murmelo
