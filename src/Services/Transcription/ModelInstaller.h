#pragma once

#include "Settings/SpeechModelSelection.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

// Downloads and installs the on-device models; the installation itself arrives
// with the model-installation subsystem.
class ModelInstaller : public QObject {
    Q_OBJECT
public:
    static ModelInstaller &shared();

    // Makes sure the models of this release are in place for the chosen (or the
    // configured) speech model.
    QCoro::Task<void> ensureModelsReadyForCurrentRelease(std::optional<SpeechModelSelection> selection);
    int releaseChecksStarted() const { return m_releaseChecksStarted; }

    // The folder of a selection's model files (made when missing).
    static QString modelDirectory(SpeechModelSelection selection);
    // Whether the Mandarin model files of the catalogue are in the folder; only the
    // 8-bit integer precision is published.
    enum class MandarinPrecision { int8 };
    static bool mandarinModelsExist(
        const QString &folder, MandarinPrecision precision = MandarinPrecision::int8);

private:
    ModelInstaller() = default;
    int m_releaseChecksStarted = 0;
};

} // namespace murmelo
