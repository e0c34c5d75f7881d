#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"

#include <QHash>

#include <functional>
#include <future>
#include <mutex>

namespace murmelo {

// At most one load of the keyword recogniser per model folder at a time: a caller
// that asks while a load of that folder runs waits for it and receives its result.
// Nothing is kept once the load has ended, success or failure; nothing is fetched.
class CtcModelDownloadCoordinator {
public:
    using LoadResult = Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioEngineErrorKind>;
    using Loader = std::function<LoadResult()>;

    static CtcModelDownloadCoordinator &shared();

    // Runs `load` on the calling thread unless a load of the same folder (after
    // resolving "." and "..") is already running.
    LoadResult loadModels(const QString &directory, const Loader &load);

    // Callers waiting for the running load of the folder (0 when none runs).
    int joinedCallers(const QString &directory);

private:
    struct InFlight {
        std::shared_future<LoadResult> result;
        int joined = 0;
    };
    static QString key(const QString &directory);

    std::mutex m_mutex;
    QHash<QString, InFlight> m_inFlightLoads;
};

} // namespace murmelo
