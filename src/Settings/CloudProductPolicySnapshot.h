#pragma once

#include "Settings/TranscriptionBackendSelection.h"

#include <QList>

namespace murmelo {

// The cloud product policy's result for this machine and account, as far as the
// transcription settings read it.
struct CloudProductPolicySnapshot {
    QList<TranscriptionBackendSelection> visibleTranscriptionBackends;
    TranscriptionBackendSelection defaultTranscriptionBackend
        = TranscriptionBackendSelection::localNeuralAudio;

    bool operator==(const CloudProductPolicySnapshot &) const = default;
};

// The snapshot's default when nothing is visible; the current backend when visible;
// else the first visible backend on the same side (cloud or local); else the first
// visible backend.
TranscriptionBackendSelection resolvedTranscriptionBackend(
    TranscriptionBackendSelection current, const CloudProductPolicySnapshot &snapshot);

} // namespace murmelo
