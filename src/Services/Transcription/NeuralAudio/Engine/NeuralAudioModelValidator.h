#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"

#include <QHash>
#include <QStringList>

namespace murmelo {

// Checks a model folder before the engine loads it in this process. The library
// ends the process on a broken model (an uncaught exception or exit), so a folder
// is first loaded, and one second of silence decoded, by a short-lived program of
// ours; only a folder that passed is loaded here. The result is remembered per
// folder with the files' sizes and modification times, so a changed file is checked
// again. Not thread-safe: the engine's one serial thread uses it.
class NeuralAudioModelValidator {
public:
    explicit NeuralAudioModelValidator(QString checkProgram);

    Result<void, NeuralAudioEngineErrorKind> validate(
        const NeuralAudioModelSpec &spec, const QString &folder);
    int checkProgramRuns() const { return m_runs; }

    // The command line of the check program for a spec and folder, and its reading.
    static QStringList checkArguments(const NeuralAudioModelSpec &spec, const QString &folder);
    static std::optional<std::pair<NeuralAudioModelSpec, QString>> parseCheckArguments(
        const QStringList &arguments);
    // The program next to the running one (bin/murmelo-model-check).
    static QString defaultCheckProgram();

private:
    static QString signature(const NeuralAudioModelSpec &spec, const QString &folder);

    QString m_checkProgram;
    QHash<QString, QString> m_passed; // folder + files -> signature that passed
    int m_runs = 0;
};

} // namespace murmelo
