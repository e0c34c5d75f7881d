#pragma once

#include "Settings/CloudProductPolicySnapshot.h"

namespace murmelo {

struct SettingsState;

// The transcription selection: speech model, engine, product and backend, the
// provenance of the choice and speaker separation. Engine, product and backend are
// kept consistent: outside a synchronisation the product is the backend's product and,
// for a local backend, the engine is the backend's engine.
class TranscriptionSelectionSettings {
public:
    // Installs the change observers of the transcription selection.
    explicit TranscriptionSelectionSettings(SettingsState &state);

    // Brings product, engine and backend into line with the backend, in that order.
    void setTranscriptionBackendSelection(TranscriptionBackendSelection backend);
    // Applies the cloud product policy to the backend; true when it changed it.
    bool applyTranscriptionBackendPolicy(const CloudProductPolicySnapshot &snapshot);

    // The start-up load of the selection: engine, backend and product are all read
    // before any is assigned; the stored backend decides.
    void load();

private:
    SettingsState &m_state;
};

} // namespace murmelo
