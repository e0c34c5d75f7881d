#pragma once

namespace murmelo {

struct SettingsState;

// The rules of the Whisper runtime settings: the forced language in normal form, the
// installed list written trimmed, and the load that replaces a retired model id and
// takes the installed set from the installer.
class WhisperRuntimeSettings {
public:
    // Installs the change observers of the group.
    explicit WhisperRuntimeSettings(SettingsState &state);

    // The active model and the forced language of the start-up load.
    void loadModelAndLanguage();
    // The installed set of the start-up load.
    void loadInstalledModels();

private:
    SettingsState &m_state;
};

} // namespace murmelo
