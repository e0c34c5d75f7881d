#pragma once

#include <QString>

#include <optional>

namespace murmelo {

struct SettingsState;

// The rules of the rewrite selection: the active model and backend with their metrics,
// the provenance of an explicit backend choice, the post-processing switch and the
// window-context switches, and the generation counters that tell a rewrite under way
// that the user's choices changed.
class RewriteSelectionSettings {
public:
    // Installs the change observers of the group.
    explicit RewriteSelectionSettings(SettingsState &state);

    // The active model of the load, from the stored id, the offered and installed lists.
    void loadActiveModel(const std::optional<QString> &storedID);

private:
    void postProcessingChanged(bool previous);

    SettingsState &m_state;
};

} // namespace murmelo
