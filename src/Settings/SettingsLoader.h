#pragma once

namespace murmelo {

struct SettingsState;
class RecordingShortcutSettings;
class TranscriptionSelectionSettings;
class DictionarySettings;
class InterfaceSettings;
class RewriteSelectionSettings;
class RewriteTemplates;
class RewriteRules;
class PrivacySettings;
class LaunchAtLoginSettings;
class WhisperRuntimeSettings;
class LocalRewriteModelSettings;

// The group collaborators whose load rules the load runs.
struct SettingsLoadGroups {
    RecordingShortcutSettings &shortcuts;
    TranscriptionSelectionSettings &transcription;
    InterfaceSettings &interface;
    WhisperRuntimeSettings &whisper;
    LocalRewriteModelSettings &localRewrite;
    DictionarySettings &dictionary;
    RewriteSelectionSettings &rewriteSelection;
    RewriteTemplates &templates;
    RewriteRules &rules;
    PrivacySettings &privacy;
    LaunchAtLoginSettings &launchAtLogin;
};

// The settings load: fills every published setting from the store in one fixed pass,
// takes each setting's fallback when its key is missing or unusable, repairs what
// cannot be used, and writes canonical values back where the setting's rule says so.
// Assignments run the settings' observers; the caller sets isLoadingSettings around it.
class SettingsLoader {
public:
    SettingsLoader(SettingsState &state, const SettingsLoadGroups &groups);

    void loadAllSettings();

private:
    void loadInterfaceSettings();
    void loadRateSettings();
    void loadOnboardingSettings();
    void loadRewriteSettings();

    SettingsState &m_state;
    SettingsLoadGroups m_groups;
};

} // namespace murmelo
