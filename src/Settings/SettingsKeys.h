#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace murmelo {

// Every user-defaults key of the settings, in their fixed order. The strings are the
// stored format: settings written by one version are read by the next under the same
// strings, exactly as written here. The last two were read and written by the load
// without ever being listed; they are listed so that a reset removes them too.
// clang-format off
#define MURMELO_SETTINGS_KEYS(X) \
    X(selectedInputDeviceUID, "Murmelo_Selected_Input_Device_UID") \
    X(audioRouteChangeDebounceMs, "Murmelo_AudioRoute_Debounce_MS") \
    X(systemAudioDuringRecordingBehavior, "Murmelo_System_Audio_During_Recording_Behavior") \
    X(soundEffectsEnabled, "Murmelo_Sound_Effects_Enabled") \
    X(automationPermissionGranted, "Murmelo_Automation_Permission_Granted") \
    X(automaticUpdatesEnabled, "Murmelo_Automatic_Updates_Enabled") \
    X(updateChannel, "Murmelo_Update_Channel") \
    X(onboardingComplete, "Murmelo_Onboarding_Complete") \
    X(iosAppBannerDismissed, "Murmelo_iOS_App_Banner_Dismissed") \
    X(skippedLocalTranscriptionBannerDismissed, "Murmelo_SkippedLocalTranscriptionBannerDismissed_v1") \
    X(privacyModeCloudSelectionBannerDismissed, "Murmelo_PrivacyModeCloudSelectionBannerDismissed_v1") \
    X(referralCardDismissed, "Murmelo_Referral_Card_Dismissed") \
    X(hourlyRate, "Murmelo_Hourly_Rate") \
    X(typingSpeedWPM, "Murmelo_Typing_Speed_WPM") \
    X(showDockIcon, "Murmelo_Show_Dock_Icon") \
    X(showPersistentOverlay, "Murmelo_Show_Persistent_Overlay") \
    X(recordingModeEnabled, "Murmelo_Recording_Mode_Enabled") \
    X(ugcCreatorOverlayScaleEnabled, "Murmelo_UGC_Creator_Overlay_Scale_Enabled") \
    X(launchAtLoginEnabled, "Murmelo_Launch_At_Login_Enabled") \
    X(recordingOverlayStyle, "Murmelo_Recording_Overlay_Style") \
    X(showRecordingOverlayOnAllScreens, "Murmelo_Show_Recording_Overlay_All_Screens") \
    X(recordingOverlayOffsetX, "Murmelo_Recording_Overlay_Offset_X") \
    X(recordingOverlayOffsetY, "Murmelo_Recording_Overlay_Offset_Y") \
    X(normalizeInstructions, "Murmelo_Normalize_Instructions") \
    X(convertNumbers, "Murmelo_Convert_Numbers") \
    X(automaticPasteAfterRecordingEnabled, "Murmelo_Automatic_Paste_After_Recording_Enabled") \
    X(copyTranscriptionToClipboardEnabled, "Murmelo_Copy_Transcription_To_Clipboard_Enabled") \
    X(transcriptOverwriteText, "Murmelo_Transcript_Overwrite_Text") \
    X(wordReplacements, "Murmelo_Word_Replacements") \
    X(dictionaryEnabled, "Murmelo_Dictionary_Enabled") \
    X(automaticDictionaryLearningEnabled, "Murmelo_Automatic_Dictionary_Learning_Enabled") \
    X(hasSeenFirstRecordingHint, "Murmelo_Has_Seen_First_Recording_Hint") \
    X(hasSeenMenuBarHint, "Murmelo_Has_Seen_Menu_Bar_Hint") \
    X(hasSeenEmailRewriteHint, "Murmelo_Has_Seen_Email_Rewrite_Hint") \
    X(dictionaryTerms, "Murmelo_Dictionary_Terms") \
    X(recordingShortcutPreferences, "Murmelo_RecordingShortcut_Preferences") \
    X(recordingMouseShortcut, "Murmelo_Recording_Mouse_Shortcut") \
    X(splitRecordingShortcutsEnabled, "Murmelo_Split_Recording_Shortcuts_Enabled") \
    X(toggleRecordingShortcut, "Murmelo_Toggle_Recording_Shortcut") \
    X(toggleRecordingRequiresDoubleTap, "Murmelo_Toggle_Recording_Requires_Double_Tap") \
    X(recordingShortcutBehavior, "Murmelo_Recording_Shortcut_Behavior") \
    X(installedModelVersion, "Murmelo_Installed_Model_Version") \
    X(analyticsConsentStatus, "Murmelo_Analytics_Consent_Status") \
    X(analyticsConsentTimestamp, "Murmelo_Analytics_Consent_Timestamp") \
    X(analyticsPromptVersion, "Murmelo_Analytics_Prompt_Version") \
    X(analyticsPromptAcknowledged, "Murmelo_Analytics_Prompt_Acknowledged") \
    X(anonymousMetricsEnabled, "Murmelo_Anonymous_Metrics_Enabled") \
    X(lastRunUnclean, "Murmelo_LastKnownUncleanExit") \
    X(lastKnownTranscriptionState, "Murmelo_LastKnown_Transcription_State") \
    X(settingsBaselineVersion, "Murmelo_Settings_Baseline_Version") \
    X(settingsBaselineBannerSeen, "Murmelo_Settings_Baseline_Banner_Seen") \
    X(lastEvaluatedBaselineVersion, "Murmelo_LastEvaluated_Baseline_Version") \
    X(privacyModeEnabled, "Murmelo_Privacy_Mode_Enabled") \
    X(cloudProcessingConsentGranted, "Murmelo_Cloud_Processing_Consent_Granted") \
    X(privacyModeSavedAnonymousMetricsEnabled, "Murmelo_Privacy_Mode_Saved_Anonymous_Metrics_Enabled") \
    X(privacyModeSavedAnalyticsConsentStatus, "Murmelo_Privacy_Mode_Saved_Analytics_Consent_Status") \
    X(privacyModeSavedAutomaticUpdateChecksEnabled, "Murmelo_Privacy_Mode_Saved_Automatic_Update_Checks_Enabled") \
    X(voiceNoteRetentionLimit, "Murmelo_Voice_Note_Retention_Limit") \
    X(speechModelVariant, "Murmelo_Speech_Model_Variant") \
    X(speechEngineSelection, "Murmelo_Speech_Engine_Selection") \
    X(transcriptionProductSelection, "Murmelo_Transcription_Product_Selection") \
    X(transcriptionBackendSelection, "Murmelo_Transcription_Backend_Selection") \
    X(transcriptionModelIntentProvenance, "Murmelo_Transcription_Model_Intent_Provenance_v1") \
    X(speakerDiarizationEnabled, "Murmelo_Speaker_Diarization_Enabled") \
    X(whisperRuntimeActiveModelID, "Murmelo_WhisperRuntime_Active_Model_ID") \
    X(whisperRuntimeInstalledModelIDs, "Murmelo_WhisperRuntime_Installed_Models") \
    X(whisperRuntimeForcedLanguageCode, "Murmelo_WhisperRuntime_Forced_Language_Code") \
    X(whisperRuntimeTranslateToEnglish, "Murmelo_WhisperRuntime_Translate_To_English") \
    X(llmModels, "Murmelo_LLM_Models") \
    X(llmActiveModel, "Murmelo_LLM_Active_Model") \
    X(rewriteBackendSelection, "Murmelo_Rewrite_Backend_Selection") \
    X(rewriteModelIntentProvenance, "Murmelo_Rewrite_Model_Intent_Provenance_v1") \
    X(defaultRewriteBehavior, "Murmelo_Default_Rewrite_Behavior_v1") \
    X(rewriteBehaviorMigrationVersion, "Murmelo_Rewrite_Behavior_Migration_Version") \
    X(rewriteBehaviorMigrationStaging, "Murmelo_Rewrite_Behavior_Migration_Staging_v1") \
    X(llmProcessingEnabled, "Murmelo_LLM_Processing_Enabled") \
    X(llmPromptPreset, "Murmelo_LLM_Prompt_Preset") \
    X(llmCustomPrompt, "Murmelo_LLM_Custom_Prompt") \
    X(llmUserTemplates, "Murmelo_LLM_User_Templates") \
    X(llmSystemTemplateOverrides, "Murmelo_LLM_System_Template_Overrides") \
    X(llmRemoteTemplateBaselines, "Murmelo_LLM_Remote_Template_Baselines") \
    X(llmInstalledModelIDs, "Murmelo_LLM_Installed_Models") \
    X(llmMaxTokensOverride, "Murmelo_LLM_Max_Tokens_Override") \
    X(llmTemperatureOverride, "Murmelo_LLM_Temperature_Override") \
    X(llmTopPOverride, "Murmelo_LLM_TopP_Override") \
    X(llmMinPOverride, "Murmelo_LLM_MinP_Override") \
    X(llmRepetitionPenaltyOverride, "Murmelo_LLM_RepetitionPenalty_Override") \
    X(llmMaxInputChars, "Murmelo_LLM_Max_Input_Chars") \
    X(llmKVBits, "Murmelo_LLM_KV_Bits") \
    X(llmSessionCachingEnabled, "Murmelo_LLM_Session_Caching_Enabled") \
    X(llmLastTokensPerSecond, "Murmelo_LLM_Last_Tokens_Per_Second") \
    X(llmLastTimeToFirstToken, "Murmelo_LLM_Last_Time_To_First_Token") \
    X(llmLastInputTokens, "Murmelo_LLM_Last_Input_Tokens") \
    X(llmLastOutputTokens, "Murmelo_LLM_Last_Output_Tokens") \
    X(llmLastTotalTime, "Murmelo_LLM_Last_Total_Time") \
    X(llmLastCacheHit, "Murmelo_LLM_Last_Cache_Hit") \
    X(llmLastModelID, "Murmelo_LLM_Last_Model_ID") \
    X(llmPerModelOverrides, "Murmelo_LLM_Per_Model_Overrides") \
    X(llmAppRules, "Murmelo_LLM_App_Rules") \
    X(disabledDefaultRewriteRuleIDs, "Murmelo_Disabled_Default_Rewrite_Rule_IDs") \
    X(llmGlobalTemplateID, "Murmelo_LLM_Global_Template_ID") \
    X(llmWindowContextEnabled, "Murmelo_LLM_Window_Context_Enabled") \
    X(llmWindowContextAllowCloud, "Murmelo_LLM_Window_Context_Allow_Cloud") \
    X(lastLaunchedAppVersion, "Murmelo_Last_Launched_App_Version") \
    X(aiRewriteBannerDismissed, "Murmelo_AI_Rewrite_Banner_Dismissed") \
    X(aiRewriteRulesBannerDismissed, "Murmelo_AI_Rewrite_Rules_Banner_Dismissed") \
    X(onboardingPrimaryLanguageCode, "Murmelo_Onboarding_Primary_Language_Code") \
    X(onboardingSecondaryLanguageCode, "Murmelo_Onboarding_Secondary_Language_Code") \
    X(onboardingTranscriptionPreference, "Murmelo_Onboarding_Transcription_Preference") \
    X(onboardingUseOnlineProcessing, "Murmelo_Onboarding_Use_Online_Processing") \
    X(onboardingRewriteUseCases, "Murmelo_Onboarding_Rewrite_Use_Cases") \
    X(onboardingOfflineRewriteEnabled, "Murmelo_Onboarding_Offline_Rewrite_Enabled") \
    X(onboardingAdvancedTranscriptionSetupEnabled, "Murmelo_Onboarding_Advanced_Transcription_Setup_Enabled") \
    X(onboardingAdvancedRewriteSetupEnabled, "Murmelo_Onboarding_Advanced_Rewrite_Setup_Enabled") \
    X(onboardingProfileDraft, "Murmelo_Onboarding_Profile_Draft") \
    X(accountLinkReminderDismissed, "Murmelo_Account_Link_Reminder_Dismissed") \
    X(recordingModeExplicitPreferenceSet, "Murmelo_Recording_Mode_Explicit_Preference_Set")
// clang-format on

enum class SettingsKey {
#define MURMELO_KEY_CASE(name, string) name,
    MURMELO_SETTINGS_KEYS(MURMELO_KEY_CASE)
#undef MURMELO_KEY_CASE
};

namespace SettingsKeys {
#define MURMELO_KEY_COUNT(name, string) +1
inline constexpr std::size_t count = 0 MURMELO_SETTINGS_KEYS(MURMELO_KEY_COUNT);
#undef MURMELO_KEY_COUNT

// The key string of a case.
QString rawValue(SettingsKey key);
// Exact, case-sensitive: any other text gives no case.
std::optional<SettingsKey> fromRawValue(QStringView text);
// Every case in table order.
const std::array<SettingsKey, count> &allCases();
// The case's name in code, for messages and tests.
const char *caseName(SettingsKey key);
} // namespace SettingsKeys

} // namespace murmelo
