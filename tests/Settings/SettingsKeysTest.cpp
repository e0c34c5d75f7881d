#include "Settings/SettingsTable.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct KeyRow {
    SettingsKey key;
    const char *caseName;
    const char *string;
};

// The persisted format: every key string exactly as settings files hold it.
const KeyRow keyTable[] = {
        {SettingsKey::selectedInputDeviceUID, "selectedInputDeviceUID", "Murmelo_Selected_Input_Device_UID"},
        {SettingsKey::audioRouteChangeDebounceMs, "audioRouteChangeDebounceMs", "Murmelo_AudioRoute_Debounce_MS"},
        {SettingsKey::systemAudioDuringRecordingBehavior, "systemAudioDuringRecordingBehavior", "Murmelo_System_Audio_During_Recording_Behavior"},
        {SettingsKey::soundEffectsEnabled, "soundEffectsEnabled", "Murmelo_Sound_Effects_Enabled"},
        {SettingsKey::automationPermissionGranted, "automationPermissionGranted", "Murmelo_Automation_Permission_Granted"},
        {SettingsKey::automaticUpdatesEnabled, "automaticUpdatesEnabled", "Murmelo_Automatic_Updates_Enabled"},
        {SettingsKey::updateChannel, "updateChannel", "Murmelo_Update_Channel"},
        {SettingsKey::onboardingComplete, "onboardingComplete", "Murmelo_Onboarding_Complete"},
        {SettingsKey::iosAppBannerDismissed, "iosAppBannerDismissed", "Murmelo_iOS_App_Banner_Dismissed"},
        {SettingsKey::skippedLocalTranscriptionBannerDismissed, "skippedLocalTranscriptionBannerDismissed", "Murmelo_SkippedLocalTranscriptionBannerDismissed_v1"},
        {SettingsKey::privacyModeCloudSelectionBannerDismissed, "privacyModeCloudSelectionBannerDismissed", "Murmelo_PrivacyModeCloudSelectionBannerDismissed_v1"},
        {SettingsKey::referralCardDismissed, "referralCardDismissed", "Murmelo_Referral_Card_Dismissed"},
        {SettingsKey::hourlyRate, "hourlyRate", "Murmelo_Hourly_Rate"},
        {SettingsKey::typingSpeedWPM, "typingSpeedWPM", "Murmelo_Typing_Speed_WPM"},
        {SettingsKey::showDockIcon, "showDockIcon", "Murmelo_Show_Dock_Icon"},
        {SettingsKey::showPersistentOverlay, "showPersistentOverlay", "Murmelo_Show_Persistent_Overlay"},
        {SettingsKey::recordingModeEnabled, "recordingModeEnabled", "Murmelo_Recording_Mode_Enabled"},
        {SettingsKey::ugcCreatorOverlayScaleEnabled, "ugcCreatorOverlayScaleEnabled", "Murmelo_UGC_Creator_Overlay_Scale_Enabled"},
        {SettingsKey::launchAtLoginEnabled, "launchAtLoginEnabled", "Murmelo_Launch_At_Login_Enabled"},
        {SettingsKey::recordingOverlayStyle, "recordingOverlayStyle", "Murmelo_Recording_Overlay_Style"},
        {SettingsKey::showRecordingOverlayOnAllScreens, "showRecordingOverlayOnAllScreens", "Murmelo_Show_Recording_Overlay_All_Screens"},
        {SettingsKey::recordingOverlayOffsetX, "recordingOverlayOffsetX", "Murmelo_Recording_Overlay_Offset_X"},
        {SettingsKey::recordingOverlayOffsetY, "recordingOverlayOffsetY", "Murmelo_Recording_Overlay_Offset_Y"},
        {SettingsKey::normalizeInstructions, "normalizeInstructions", "Murmelo_Normalize_Instructions"},
        {SettingsKey::convertNumbers, "convertNumbers", "Murmelo_Convert_Numbers"},
        {SettingsKey::automaticPasteAfterRecordingEnabled, "automaticPasteAfterRecordingEnabled", "Murmelo_Automatic_Paste_After_Recording_Enabled"},
        {SettingsKey::copyTranscriptionToClipboardEnabled, "copyTranscriptionToClipboardEnabled", "Murmelo_Copy_Transcription_To_Clipboard_Enabled"},
        {SettingsKey::transcriptOverwriteText, "transcriptOverwriteText", "Murmelo_Transcript_Overwrite_Text"},
        {SettingsKey::wordReplacements, "wordReplacements", "Murmelo_Word_Replacements"},
        {SettingsKey::dictionaryEnabled, "dictionaryEnabled", "Murmelo_Dictionary_Enabled"},
        {SettingsKey::automaticDictionaryLearningEnabled, "automaticDictionaryLearningEnabled", "Murmelo_Automatic_Dictionary_Learning_Enabled"},
        {SettingsKey::hasSeenFirstRecordingHint, "hasSeenFirstRecordingHint", "Murmelo_Has_Seen_First_Recording_Hint"},
        {SettingsKey::hasSeenMenuBarHint, "hasSeenMenuBarHint", "Murmelo_Has_Seen_Menu_Bar_Hint"},
        {SettingsKey::hasSeenEmailRewriteHint, "hasSeenEmailRewriteHint", "Murmelo_Has_Seen_Email_Rewrite_Hint"},
        {SettingsKey::dictionaryTerms, "dictionaryTerms", "Murmelo_Dictionary_Terms"},
        {SettingsKey::recordingShortcutPreferences, "recordingShortcutPreferences", "Murmelo_RecordingShortcut_Preferences"},
        {SettingsKey::recordingMouseShortcut, "recordingMouseShortcut", "Murmelo_Recording_Mouse_Shortcut"},
        {SettingsKey::splitRecordingShortcutsEnabled, "splitRecordingShortcutsEnabled", "Murmelo_Split_Recording_Shortcuts_Enabled"},
        {SettingsKey::toggleRecordingShortcut, "toggleRecordingShortcut", "Murmelo_Toggle_Recording_Shortcut"},
        {SettingsKey::toggleRecordingRequiresDoubleTap, "toggleRecordingRequiresDoubleTap", "Murmelo_Toggle_Recording_Requires_Double_Tap"},
        {SettingsKey::recordingShortcutBehavior, "recordingShortcutBehavior", "Murmelo_Recording_Shortcut_Behavior"},
        {SettingsKey::installedModelVersion, "installedModelVersion", "Murmelo_Installed_Model_Version"},
        {SettingsKey::analyticsConsentStatus, "analyticsConsentStatus", "Murmelo_Analytics_Consent_Status"},
        {SettingsKey::analyticsConsentTimestamp, "analyticsConsentTimestamp", "Murmelo_Analytics_Consent_Timestamp"},
        {SettingsKey::analyticsPromptVersion, "analyticsPromptVersion", "Murmelo_Analytics_Prompt_Version"},
        {SettingsKey::analyticsPromptAcknowledged, "analyticsPromptAcknowledged", "Murmelo_Analytics_Prompt_Acknowledged"},
        {SettingsKey::anonymousMetricsEnabled, "anonymousMetricsEnabled", "Murmelo_Anonymous_Metrics_Enabled"},
        {SettingsKey::lastRunUnclean, "lastRunUnclean", "Murmelo_LastKnownUncleanExit"},
        {SettingsKey::lastKnownTranscriptionState, "lastKnownTranscriptionState", "Murmelo_LastKnown_Transcription_State"},
        {SettingsKey::settingsBaselineVersion, "settingsBaselineVersion", "Murmelo_Settings_Baseline_Version"},
        {SettingsKey::settingsBaselineBannerSeen, "settingsBaselineBannerSeen", "Murmelo_Settings_Baseline_Banner_Seen"},
        {SettingsKey::lastEvaluatedBaselineVersion, "lastEvaluatedBaselineVersion", "Murmelo_LastEvaluated_Baseline_Version"},
        {SettingsKey::privacyModeEnabled, "privacyModeEnabled", "Murmelo_Privacy_Mode_Enabled"},
        {SettingsKey::cloudProcessingConsentGranted, "cloudProcessingConsentGranted", "Murmelo_Cloud_Processing_Consent_Granted"},
        {SettingsKey::privacyModeSavedAnonymousMetricsEnabled, "privacyModeSavedAnonymousMetricsEnabled", "Murmelo_Privacy_Mode_Saved_Anonymous_Metrics_Enabled"},
        {SettingsKey::privacyModeSavedAnalyticsConsentStatus, "privacyModeSavedAnalyticsConsentStatus", "Murmelo_Privacy_Mode_Saved_Analytics_Consent_Status"},
        {SettingsKey::privacyModeSavedAutomaticUpdateChecksEnabled, "privacyModeSavedAutomaticUpdateChecksEnabled", "Murmelo_Privacy_Mode_Saved_Automatic_Update_Checks_Enabled"},
        {SettingsKey::voiceNoteRetentionLimit, "voiceNoteRetentionLimit", "Murmelo_Voice_Note_Retention_Limit"},
        {SettingsKey::speechModelVariant, "speechModelVariant", "Murmelo_Speech_Model_Variant"},
        {SettingsKey::speechEngineSelection, "speechEngineSelection", "Murmelo_Speech_Engine_Selection"},
        {SettingsKey::transcriptionProductSelection, "transcriptionProductSelection", "Murmelo_Transcription_Product_Selection"},
        {SettingsKey::transcriptionBackendSelection, "transcriptionBackendSelection", "Murmelo_Transcription_Backend_Selection"},
        {SettingsKey::transcriptionModelIntentProvenance, "transcriptionModelIntentProvenance", "Murmelo_Transcription_Model_Intent_Provenance_v1"},
        {SettingsKey::speakerDiarizationEnabled, "speakerDiarizationEnabled", "Murmelo_Speaker_Diarization_Enabled"},
        {SettingsKey::whisperRuntimeActiveModelID, "whisperRuntimeActiveModelID", "Murmelo_WhisperRuntime_Active_Model_ID"},
        {SettingsKey::whisperRuntimeInstalledModelIDs, "whisperRuntimeInstalledModelIDs", "Murmelo_WhisperRuntime_Installed_Models"},
        {SettingsKey::whisperRuntimeForcedLanguageCode, "whisperRuntimeForcedLanguageCode", "Murmelo_WhisperRuntime_Forced_Language_Code"},
        {SettingsKey::whisperRuntimeTranslateToEnglish, "whisperRuntimeTranslateToEnglish", "Murmelo_WhisperRuntime_Translate_To_English"},
        {SettingsKey::llmModels, "llmModels", "Murmelo_LLM_Models"},
        {SettingsKey::llmActiveModel, "llmActiveModel", "Murmelo_LLM_Active_Model"},
        {SettingsKey::rewriteBackendSelection, "rewriteBackendSelection", "Murmelo_Rewrite_Backend_Selection"},
        {SettingsKey::rewriteModelIntentProvenance, "rewriteModelIntentProvenance", "Murmelo_Rewrite_Model_Intent_Provenance_v1"},
        {SettingsKey::defaultRewriteBehavior, "defaultRewriteBehavior", "Murmelo_Default_Rewrite_Behavior_v1"},
        {SettingsKey::rewriteBehaviorMigrationVersion, "rewriteBehaviorMigrationVersion", "Murmelo_Rewrite_Behavior_Migration_Version"},
        {SettingsKey::rewriteBehaviorMigrationStaging, "rewriteBehaviorMigrationStaging", "Murmelo_Rewrite_Behavior_Migration_Staging_v1"},
        {SettingsKey::llmProcessingEnabled, "llmProcessingEnabled", "Murmelo_LLM_Processing_Enabled"},
        {SettingsKey::llmPromptPreset, "llmPromptPreset", "Murmelo_LLM_Prompt_Preset"},
        {SettingsKey::llmCustomPrompt, "llmCustomPrompt", "Murmelo_LLM_Custom_Prompt"},
        {SettingsKey::llmUserTemplates, "llmUserTemplates", "Murmelo_LLM_User_Templates"},
        {SettingsKey::llmSystemTemplateOverrides, "llmSystemTemplateOverrides", "Murmelo_LLM_System_Template_Overrides"},
        {SettingsKey::llmRemoteTemplateBaselines, "llmRemoteTemplateBaselines", "Murmelo_LLM_Remote_Template_Baselines"},
        {SettingsKey::llmInstalledModelIDs, "llmInstalledModelIDs", "Murmelo_LLM_Installed_Models"},
        {SettingsKey::llmMaxTokensOverride, "llmMaxTokensOverride", "Murmelo_LLM_Max_Tokens_Override"},
        {SettingsKey::llmTemperatureOverride, "llmTemperatureOverride", "Murmelo_LLM_Temperature_Override"},
        {SettingsKey::llmTopPOverride, "llmTopPOverride", "Murmelo_LLM_TopP_Override"},
        {SettingsKey::llmMinPOverride, "llmMinPOverride", "Murmelo_LLM_MinP_Override"},
        {SettingsKey::llmRepetitionPenaltyOverride, "llmRepetitionPenaltyOverride", "Murmelo_LLM_RepetitionPenalty_Override"},
        {SettingsKey::llmMaxInputChars, "llmMaxInputChars", "Murmelo_LLM_Max_Input_Chars"},
        {SettingsKey::llmKVBits, "llmKVBits", "Murmelo_LLM_KV_Bits"},
        {SettingsKey::llmSessionCachingEnabled, "llmSessionCachingEnabled", "Murmelo_LLM_Session_Caching_Enabled"},
        {SettingsKey::llmLastTokensPerSecond, "llmLastTokensPerSecond", "Murmelo_LLM_Last_Tokens_Per_Second"},
        {SettingsKey::llmLastTimeToFirstToken, "llmLastTimeToFirstToken", "Murmelo_LLM_Last_Time_To_First_Token"},
        {SettingsKey::llmLastInputTokens, "llmLastInputTokens", "Murmelo_LLM_Last_Input_Tokens"},
        {SettingsKey::llmLastOutputTokens, "llmLastOutputTokens", "Murmelo_LLM_Last_Output_Tokens"},
        {SettingsKey::llmLastTotalTime, "llmLastTotalTime", "Murmelo_LLM_Last_Total_Time"},
        {SettingsKey::llmLastCacheHit, "llmLastCacheHit", "Murmelo_LLM_Last_Cache_Hit"},
        {SettingsKey::llmLastModelID, "llmLastModelID", "Murmelo_LLM_Last_Model_ID"},
        {SettingsKey::llmPerModelOverrides, "llmPerModelOverrides", "Murmelo_LLM_Per_Model_Overrides"},
        {SettingsKey::llmAppRules, "llmAppRules", "Murmelo_LLM_App_Rules"},
        {SettingsKey::disabledDefaultRewriteRuleIDs, "disabledDefaultRewriteRuleIDs", "Murmelo_Disabled_Default_Rewrite_Rule_IDs"},
        {SettingsKey::llmGlobalTemplateID, "llmGlobalTemplateID", "Murmelo_LLM_Global_Template_ID"},
        {SettingsKey::llmWindowContextEnabled, "llmWindowContextEnabled", "Murmelo_LLM_Window_Context_Enabled"},
        {SettingsKey::llmWindowContextAllowCloud, "llmWindowContextAllowCloud", "Murmelo_LLM_Window_Context_Allow_Cloud"},
        {SettingsKey::lastLaunchedAppVersion, "lastLaunchedAppVersion", "Murmelo_Last_Launched_App_Version"},
        {SettingsKey::aiRewriteBannerDismissed, "aiRewriteBannerDismissed", "Murmelo_AI_Rewrite_Banner_Dismissed"},
        {SettingsKey::aiRewriteRulesBannerDismissed, "aiRewriteRulesBannerDismissed", "Murmelo_AI_Rewrite_Rules_Banner_Dismissed"},
        {SettingsKey::onboardingPrimaryLanguageCode, "onboardingPrimaryLanguageCode", "Murmelo_Onboarding_Primary_Language_Code"},
        {SettingsKey::onboardingSecondaryLanguageCode, "onboardingSecondaryLanguageCode", "Murmelo_Onboarding_Secondary_Language_Code"},
        {SettingsKey::onboardingTranscriptionPreference, "onboardingTranscriptionPreference", "Murmelo_Onboarding_Transcription_Preference"},
        {SettingsKey::onboardingUseOnlineProcessing, "onboardingUseOnlineProcessing", "Murmelo_Onboarding_Use_Online_Processing"},
        {SettingsKey::onboardingRewriteUseCases, "onboardingRewriteUseCases", "Murmelo_Onboarding_Rewrite_Use_Cases"},
        {SettingsKey::onboardingOfflineRewriteEnabled, "onboardingOfflineRewriteEnabled", "Murmelo_Onboarding_Offline_Rewrite_Enabled"},
        {SettingsKey::onboardingAdvancedTranscriptionSetupEnabled, "onboardingAdvancedTranscriptionSetupEnabled", "Murmelo_Onboarding_Advanced_Transcription_Setup_Enabled"},
        {SettingsKey::onboardingAdvancedRewriteSetupEnabled, "onboardingAdvancedRewriteSetupEnabled", "Murmelo_Onboarding_Advanced_Rewrite_Setup_Enabled"},
        {SettingsKey::onboardingProfileDraft, "onboardingProfileDraft", "Murmelo_Onboarding_Profile_Draft"},
        // Read and written by the load, listed so that a reset removes them too.
        {SettingsKey::accountLinkReminderDismissed, "accountLinkReminderDismissed",
         "Murmelo_Account_Link_Reminder_Dismissed"},
        {SettingsKey::recordingModeExplicitPreferenceSet, "recordingModeExplicitPreferenceSet",
         "Murmelo_Recording_Mode_Explicit_Preference_Set"},
};

struct SettingRow {
    SettingId id;
    const char *name;
    std::vector<SettingsKey> keys;
};

// Every published setting in declaration order, with the keys it is stored under.
const std::vector<SettingRow> settingTable = {
        {SettingId::selectedInputDeviceUID, "selectedInputDeviceUID", {SettingsKey::selectedInputDeviceUID}},
        {SettingId::audioRouteChangeDebounceMs, "audioRouteChangeDebounceMs", {SettingsKey::audioRouteChangeDebounceMs}},
        {SettingId::systemAudioDuringRecordingBehavior, "systemAudioDuringRecordingBehavior", {SettingsKey::systemAudioDuringRecordingBehavior}},
        {SettingId::soundEffectsEnabled, "soundEffectsEnabled", {SettingsKey::soundEffectsEnabled}},
        {SettingId::privacyModeEnabled, "privacyModeEnabled", {SettingsKey::privacyModeEnabled}},
        {SettingId::cloudProcessingConsentGranted, "cloudProcessingConsentGranted", {SettingsKey::cloudProcessingConsentGranted}},
        {SettingId::voiceNoteRetentionLimit, "voiceNoteRetentionLimit", {SettingsKey::voiceNoteRetentionLimit}},
        {SettingId::automationPermissionGranted, "automationPermissionGranted", {SettingsKey::automationPermissionGranted}},
        {SettingId::automaticUpdatesEnabled, "automaticUpdatesEnabled", {SettingsKey::automaticUpdatesEnabled}},
        {SettingId::updateChannel, "updateChannel", {SettingsKey::updateChannel}},
        {SettingId::onboardingComplete, "onboardingComplete", {SettingsKey::onboardingComplete}},
        {SettingId::iosAppBannerDismissed, "iosAppBannerDismissed", {SettingsKey::iosAppBannerDismissed}},
        {SettingId::referralCardDismissed, "referralCardDismissed", {SettingsKey::referralCardDismissed}},
        {SettingId::hasSeenFirstRecordingHint, "hasSeenFirstRecordingHint", {SettingsKey::hasSeenFirstRecordingHint}},
        {SettingId::hasSeenMenuBarHint, "hasSeenMenuBarHint", {SettingsKey::hasSeenMenuBarHint}},
        {SettingId::hasSeenEmailRewriteHint, "hasSeenEmailRewriteHint", {SettingsKey::hasSeenEmailRewriteHint}},
        {SettingId::lastLaunchWasUnclean, "lastLaunchWasUnclean", {SettingsKey::lastRunUnclean}},
        {SettingId::lastKnownTranscriptionState, "lastKnownTranscriptionState", {SettingsKey::lastKnownTranscriptionState}},
        {SettingId::hourlyRate, "hourlyRate", {SettingsKey::hourlyRate}},
        {SettingId::typingSpeedWPM, "typingSpeedWPM", {SettingsKey::typingSpeedWPM}},
        {SettingId::showDockIcon, "showDockIcon", {SettingsKey::showDockIcon}},
        {SettingId::showPersistentOverlay, "showPersistentOverlay", {SettingsKey::showPersistentOverlay}},
        {SettingId::recordingModeEnabled, "recordingModeEnabled", {SettingsKey::recordingModeEnabled}},
        {SettingId::ugcCreatorOverlayScaleEnabled, "ugcCreatorOverlayScaleEnabled", {SettingsKey::ugcCreatorOverlayScaleEnabled}},
        {SettingId::launchAtLoginEnabled, "launchAtLoginEnabled", {SettingsKey::launchAtLoginEnabled}},
        {SettingId::launchAtLoginSystemState, "launchAtLoginSystemState", {}},
        {SettingId::recordingOverlayStyle, "recordingOverlayStyle", {SettingsKey::recordingOverlayStyle}},
        {SettingId::showRecordingOverlayOnAllScreens, "showRecordingOverlayOnAllScreens", {SettingsKey::showRecordingOverlayOnAllScreens}},
        {SettingId::recordingOverlayOffset, "recordingOverlayOffset", {SettingsKey::recordingOverlayOffsetX, SettingsKey::recordingOverlayOffsetY}},
        {SettingId::normalizeInstructions, "normalizeInstructions", {SettingsKey::normalizeInstructions}},
        {SettingId::convertNumbers, "convertNumbers", {SettingsKey::convertNumbers}},
        {SettingId::automaticPasteAfterRecordingEnabled, "automaticPasteAfterRecordingEnabled", {SettingsKey::automaticPasteAfterRecordingEnabled}},
        {SettingId::copyTranscriptionToClipboardEnabled, "copyTranscriptionToClipboardEnabled", {SettingsKey::copyTranscriptionToClipboardEnabled}},
        {SettingId::transcriptOverwriteText, "transcriptOverwriteText", {SettingsKey::transcriptOverwriteText}},
        {SettingId::wordReplacements, "wordReplacements", {SettingsKey::wordReplacements}},
        {SettingId::dictionaryEnabled, "dictionaryEnabled", {SettingsKey::dictionaryEnabled}},
        {SettingId::automaticDictionaryLearningEnabled, "automaticDictionaryLearningEnabled", {SettingsKey::automaticDictionaryLearningEnabled}},
        {SettingId::dictionaryTerms, "dictionaryTerms", {SettingsKey::dictionaryTerms}},
        {SettingId::recordingHotkey, "recordingHotkey", {SettingsKey::recordingShortcutPreferences}},
        {SettingId::recordingMouseShortcut, "recordingMouseShortcut", {SettingsKey::recordingMouseShortcut}},
        {SettingId::splitRecordingHotkeys, "splitRecordingHotkeys", {SettingsKey::splitRecordingShortcutsEnabled}},
        {SettingId::toggleRecordingHotkey, "toggleRecordingHotkey", {SettingsKey::toggleRecordingShortcut}},
        {SettingId::toggleRecordingRequiresDoubleTap, "toggleRecordingRequiresDoubleTap", {SettingsKey::toggleRecordingRequiresDoubleTap}},
        {SettingId::speechModelSelection, "speechModelSelection", {SettingsKey::speechModelVariant}},
        {SettingId::speechEngineSelection, "speechEngineSelection", {SettingsKey::speechEngineSelection}},
        {SettingId::transcriptionProductSelection, "transcriptionProductSelection", {SettingsKey::transcriptionProductSelection}},
        {SettingId::transcriptionBackendSelection, "transcriptionBackendSelection", {SettingsKey::transcriptionBackendSelection}},
        {SettingId::transcriptionModelIntentProvenance, "transcriptionModelIntentProvenance", {SettingsKey::transcriptionModelIntentProvenance}},
        {SettingId::speakerDiarizationEnabled, "speakerDiarizationEnabled", {SettingsKey::speakerDiarizationEnabled}},
        {SettingId::whisperRuntimeActiveModelID, "whisperRuntimeActiveModelID", {SettingsKey::whisperRuntimeActiveModelID}},
        {SettingId::whisperRuntimeForcedLanguageCode, "whisperRuntimeForcedLanguageCode", {SettingsKey::whisperRuntimeForcedLanguageCode}},
        {SettingId::whisperRuntimeTranslateToEnglish, "whisperRuntimeTranslateToEnglish", {SettingsKey::whisperRuntimeTranslateToEnglish}},
        {SettingId::whisperRuntimeInstalledModelIDs, "whisperRuntimeInstalledModelIDs", {SettingsKey::whisperRuntimeInstalledModelIDs}},
        {SettingId::onboardingPrimaryLanguageCode, "onboardingPrimaryLanguageCode", {SettingsKey::onboardingPrimaryLanguageCode}},
        {SettingId::onboardingSecondaryLanguageCode, "onboardingSecondaryLanguageCode", {SettingsKey::onboardingSecondaryLanguageCode}},
        {SettingId::onboardingTranscriptionPreference, "onboardingTranscriptionPreference", {SettingsKey::onboardingTranscriptionPreference}},
        {SettingId::onboardingUseOnlineProcessing, "onboardingUseOnlineProcessing", {SettingsKey::onboardingUseOnlineProcessing}},
        {SettingId::onboardingRewriteUseCases, "onboardingRewriteUseCases", {SettingsKey::onboardingRewriteUseCases}},
        {SettingId::onboardingOfflineRewriteEnabled, "onboardingOfflineRewriteEnabled", {SettingsKey::onboardingOfflineRewriteEnabled}},
        {SettingId::onboardingAdvancedTranscriptionSetupEnabled, "onboardingAdvancedTranscriptionSetupEnabled", {SettingsKey::onboardingAdvancedTranscriptionSetupEnabled}},
        {SettingId::onboardingAdvancedRewriteSetupEnabled, "onboardingAdvancedRewriteSetupEnabled", {SettingsKey::onboardingAdvancedRewriteSetupEnabled}},
        {SettingId::speechModelDownloadProgress, "speechModelDownloadProgress", {}},
        {SettingId::activeSpeechModelDownload, "activeSpeechModelDownload", {}},
        {SettingId::speechModelDownloadLastError, "speechModelDownloadLastError", {}},
        {SettingId::speechModelDownloadStageText, "speechModelDownloadStageText", {}},
        {SettingId::speechModelDownloadETAText, "speechModelDownloadETAText", {}},
        {SettingId::speechModelIsPreparing, "speechModelIsPreparing", {}},
        {SettingId::shouldShowModelResetNotice, "shouldShowModelResetNotice", {}},
        {SettingId::llmModels, "llmModels", {SettingsKey::llmModels}},
        {SettingId::activeLLMModelID, "activeLLMModelID", {SettingsKey::llmActiveModel}},
        {SettingId::rewriteBackendSelection, "rewriteBackendSelection", {SettingsKey::rewriteBackendSelection}},
        {SettingId::rewriteModelIntentProvenance, "rewriteModelIntentProvenance", {SettingsKey::rewriteModelIntentProvenance}},
        {SettingId::llmPostProcessingEnabled, "llmPostProcessingEnabled", {SettingsKey::llmProcessingEnabled}},
        {SettingId::llmWindowContextEnabled, "llmWindowContextEnabled", {SettingsKey::llmWindowContextEnabled}},
        {SettingId::llmWindowContextAllowCloud, "llmWindowContextAllowCloud", {SettingsKey::llmWindowContextAllowCloud}},
        {SettingId::llmPromptPreset, "llmPromptPreset", {SettingsKey::llmPromptPreset}},
        {SettingId::llmCustomPrompt, "llmCustomPrompt", {SettingsKey::llmCustomPrompt}},
        {SettingId::llmUserTemplates, "llmUserTemplates", {SettingsKey::llmUserTemplates}},
        {SettingId::llmSystemTemplateOverrides, "llmSystemTemplateOverrides", {SettingsKey::llmSystemTemplateOverrides}},
        {SettingId::llmRemoteTemplateBaselines, "llmRemoteTemplateBaselines", {SettingsKey::llmRemoteTemplateBaselines}},
        {SettingId::llmAppRules, "llmAppRules", {SettingsKey::llmAppRules}},
        {SettingId::defaultRewriteBehavior, "defaultRewriteBehavior", {SettingsKey::defaultRewriteBehavior}},
        {SettingId::disabledDefaultRewriteRuleIDs, "disabledDefaultRewriteRuleIDs", {SettingsKey::disabledDefaultRewriteRuleIDs}},
        {SettingId::llmGlobalTemplateID, "llmGlobalTemplateID", {SettingsKey::llmGlobalTemplateID}},
        {SettingId::llmMaxTokensOverride, "llmMaxTokensOverride", {SettingsKey::llmMaxTokensOverride}},
        {SettingId::llmTemperatureOverride, "llmTemperatureOverride", {SettingsKey::llmTemperatureOverride}},
        {SettingId::llmTopPOverride, "llmTopPOverride", {SettingsKey::llmTopPOverride}},
        {SettingId::llmMinPOverride, "llmMinPOverride", {SettingsKey::llmMinPOverride}},
        {SettingId::llmRepetitionPenaltyOverride, "llmRepetitionPenaltyOverride", {SettingsKey::llmRepetitionPenaltyOverride}},
        {SettingId::llmMaxInputChars, "llmMaxInputChars", {SettingsKey::llmMaxInputChars}},
        {SettingId::llmKVBits, "llmKVBits", {SettingsKey::llmKVBits}},
        {SettingId::llmSessionCachingEnabled, "llmSessionCachingEnabled", {SettingsKey::llmSessionCachingEnabled}},
        {SettingId::llmLastTokensPerSecond, "llmLastTokensPerSecond", {SettingsKey::llmLastTokensPerSecond}},
        {SettingId::llmLastTimeToFirstToken, "llmLastTimeToFirstToken", {SettingsKey::llmLastTimeToFirstToken}},
        {SettingId::llmLastInputTokens, "llmLastInputTokens", {SettingsKey::llmLastInputTokens}},
        {SettingId::llmLastOutputTokens, "llmLastOutputTokens", {SettingsKey::llmLastOutputTokens}},
        {SettingId::llmLastTotalTime, "llmLastTotalTime", {SettingsKey::llmLastTotalTime}},
        {SettingId::llmLastCacheHit, "llmLastCacheHit", {SettingsKey::llmLastCacheHit}},
        {SettingId::llmLastModelID, "llmLastModelID", {SettingsKey::llmLastModelID}},
        {SettingId::llmPerModelOverrides, "llmPerModelOverrides", {SettingsKey::llmPerModelOverrides}},
        {SettingId::installedLLMModelIDs, "installedLLMModelIDs", {SettingsKey::llmInstalledModelIDs}},
        {SettingId::llmModelDownloadStartDate, "llmModelDownloadStartDate", {}},
        {SettingId::llmPausedModelID, "llmPausedModelID", {}},
        {SettingId::llmModelLoadingModelID, "llmModelLoadingModelID", {}},
        {SettingId::llmModelLoadProgress, "llmModelLoadProgress", {}},
        {SettingId::llmModelLoadStage, "llmModelLoadStage", {}},
        {SettingId::llmModelLoadError, "llmModelLoadError", {}},
        {SettingId::llmSettingsLoadError, "llmSettingsLoadError", {}},
        {SettingId::wordReplacementsLoadError, "wordReplacementsLoadError", {}},
        {SettingId::recordingShortcutLoadError, "recordingShortcutLoadError", {}},
        {SettingId::llmPrewarmedModelID, "llmPrewarmedModelID", {}},
        {SettingId::recordingShortcutBehavior, "recordingShortcutBehavior", {SettingsKey::recordingShortcutBehavior}},
        {SettingId::isHotkeyCaptureActive, "isHotkeyCaptureActive", {}},
        {SettingId::installedModelVersion, "installedModelVersion", {SettingsKey::installedModelVersion}},
        {SettingId::analyticsConsentStatus, "analyticsConsentStatus", {SettingsKey::analyticsConsentStatus}},
        {SettingId::analyticsConsentTimestamp, "analyticsConsentTimestamp", {SettingsKey::analyticsConsentTimestamp}},
        {SettingId::analyticsPromptVersion, "analyticsPromptVersion", {SettingsKey::analyticsPromptVersion}},
        {SettingId::analyticsPromptAcknowledged, "analyticsPromptAcknowledged", {SettingsKey::analyticsPromptAcknowledged}},
        {SettingId::anonymousMetricsEnabled, "anonymousMetricsEnabled", {SettingsKey::anonymousMetricsEnabled}},
        {SettingId::onboardingRecordingMode, "onboardingRecordingMode", {}},
        {SettingId::onboardingRewriteSuppressed, "onboardingRewriteSuppressed", {}},
        {SettingId::rewriteAuthorizationGeneration, "rewriteAuthorizationGeneration", {}},
        {SettingId::cloudRewriteAuthorizationGeneration, "cloudRewriteAuthorizationGeneration", {}},
        {SettingId::rewriteIntentGeneration, "rewriteIntentGeneration", {}},
        {SettingId::shouldShowSettingsBaselineBanner, "shouldShowSettingsBaselineBanner", {SettingsKey::settingsBaselineBannerSeen}},
        {SettingId::didFinishBootstrapping, "didFinishBootstrapping", {}},
        {SettingId::pendingSettingsNavigation, "pendingSettingsNavigation", {}},
        {SettingId::aiRewriteBannerDismissed, "aiRewriteBannerDismissed", {SettingsKey::aiRewriteBannerDismissed}},
        {SettingId::aiRewriteRulesBannerDismissed, "aiRewriteRulesBannerDismissed", {SettingsKey::aiRewriteRulesBannerDismissed}},
        {SettingId::skippedLocalTranscriptionBannerDismissed, "skippedLocalTranscriptionBannerDismissed", {SettingsKey::skippedLocalTranscriptionBannerDismissed}},
        {SettingId::privacyModeCloudSelectionBannerDismissed, "privacyModeCloudSelectionBannerDismissed", {SettingsKey::privacyModeCloudSelectionBannerDismissed}},
        {SettingId::accountLinkReminderDismissed, "accountLinkReminderDismissed",
         {SettingsKey::accountLinkReminderDismissed}},
};

TEST(SettingsKeysTest, EveryKeyStringEqualsTheTableInOrder)
{
    const auto &cases = SettingsKeys::allCases();
    ASSERT_EQ(cases.size(), std::size(keyTable));
    QSet<QString> seen;
    for (std::size_t i = 0; i < std::size(keyTable); ++i) {
        const KeyRow &row = keyTable[i];
        SCOPED_TRACE(row.caseName);
        EXPECT_EQ(cases[i], row.key);
        EXPECT_STREQ(SettingsKeys::caseName(row.key), row.caseName);
        const QString string = QString::fromLatin1(row.string);
        EXPECT_EQ(SettingsKeys::rawValue(row.key), string);
        EXPECT_TRUE(string.startsWith(QLatin1String("Murmelo_")));
        EXPECT_EQ(SettingsKeys::fromRawValue(string), row.key);
        EXPECT_FALSE(SettingsKeys::fromRawValue(string.toUpper()).has_value());
        EXPECT_FALSE(SettingsKeys::fromRawValue(string.toLower()).has_value());
        EXPECT_FALSE(SettingsKeys::fromRawValue(string + QLatin1Char(' ')).has_value());
        EXPECT_FALSE(seen.contains(string)) << "duplicate key string";
        seen.insert(string);
    }
    EXPECT_EQ(cases.front(), SettingsKey::selectedInputDeviceUID);
    EXPECT_EQ(cases[114], SettingsKey::onboardingProfileDraft);
}

TEST(SettingsKeysTest, EverySettingIsStoredUnderItsKeys)
{
    ASSERT_EQ(SettingIds::count, settingTable.size());
    for (std::size_t i = 0; i < settingTable.size(); ++i) {
        const SettingRow &row = settingTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::size_t(row.id), i);
        EXPECT_STREQ(SettingIds::name(row.id), row.name);
        EXPECT_EQ(SettingIds::storageKeys(row.id), row.keys);
    }
}

TEST(SettingsKeysTest, UnknownTextGivesNoKey)
{
    EXPECT_FALSE(SettingsKeys::fromRawValue(QString()).has_value());
    EXPECT_FALSE(SettingsKeys::fromRawValue(QStringLiteral("Murmelo_")).has_value());
    EXPECT_FALSE(SettingsKeys::fromRawValue(QStringLiteral(" Murmelo_Hourly_Rate")).has_value());
}

} // namespace
