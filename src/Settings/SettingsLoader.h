#pragma once

namespace murmelo {

struct SettingsState;
class RecordingShortcutSettings;
class TranscriptionSelectionSettings;

// The settings load: fills every published setting from the store in one fixed pass,
// takes each setting's fallback when its key is missing or unusable, repairs what
// cannot be used, and writes canonical values back where the setting's rule says so.
// Assignments run the settings' observers; the caller sets isLoadingSettings around it.
class SettingsLoader {
public:
    SettingsLoader(SettingsState &state, RecordingShortcutSettings &shortcuts,
        TranscriptionSelectionSettings &transcription);

    void loadAllSettings();

private:
    void loadInterfaceSettings();
    void loadRateSettings();
    void loadOnboardingSettings();
    void loadRewriteSettings();

    SettingsState &m_state;
    RecordingShortcutSettings &m_shortcuts;
    TranscriptionSelectionSettings &m_transcription;
};

} // namespace murmelo
