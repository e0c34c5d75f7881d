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

private:
    ModelInstaller() = default;
    int m_releaseChecksStarted = 0;
};

} // namespace murmelo
