#pragma once

#include "Settings/SettingsCodecs.h"
#include "Settings/SettingsDefaults.h"

namespace murmelo {

// Every published setting of the settings object, in declaration order:
//   X(name, Name, value type, value before the load, (codec))
// `Name` spells the setter: set<Name>(). The codec (SettingsCodecs.h) says where and
// how the setting is stored; RuntimeValue settings are published but never stored.
// clang-format off
#define MURMELO_SETTINGS(X) \
    X(selectedInputDeviceUID, SelectedInputDeviceUID, OptionalText, std::nullopt, (OptionalTextValue<SettingsKey::selectedInputDeviceUID>)) \
    X(audioRouteChangeDebounceMs, AudioRouteChangeDebounceMs, qint64, 250, (IntValue<SettingsKey::audioRouteChangeDebounceMs>)) \
    X(systemAudioDuringRecordingBehavior, SystemAudioDuringRecordingBehavior, SystemAudioDuringRecordingBehavior, SystemAudioDuringRecordingBehavior::off, (EnumValue<SettingsKey::systemAudioDuringRecordingBehavior, SystemAudioDuringRecordingBehavior>)) \
    X(soundEffectsEnabled, SoundEffectsEnabled, bool, true, (BoolValue<SettingsKey::soundEffectsEnabled>)) \
    X(privacyModeEnabled, PrivacyModeEnabled, bool, false, (BoolValue<SettingsKey::privacyModeEnabled>)) \
    X(cloudProcessingConsentGranted, CloudProcessingConsentGranted, bool, false, (BoolValue<SettingsKey::cloudProcessingConsentGranted>)) \
    X(voiceNoteRetentionLimit, VoiceNoteRetentionLimit, qint64, -1, (IntValue<SettingsKey::voiceNoteRetentionLimit>)) \
    X(automationPermissionGranted, AutomationPermissionGranted, bool, false, (BoolValue<SettingsKey::automationPermissionGranted>)) \
    X(automaticUpdatesEnabled, AutomaticUpdatesEnabled, bool, true, (BoolValue<SettingsKey::automaticUpdatesEnabled>)) \
    X(updateChannel, UpdateChannel, UpdateChannel, UpdateChannel::stable, (EnumValue<SettingsKey::updateChannel, UpdateChannel>)) \
    X(onboardingComplete, OnboardingComplete, bool, false, (BoolValue<SettingsKey::onboardingComplete>)) \
    X(iosAppBannerDismissed, IosAppBannerDismissed, bool, false, (BoolValue<SettingsKey::iosAppBannerDismissed>)) \
    X(referralCardDismissed, ReferralCardDismissed, bool, false, (BoolValue<SettingsKey::referralCardDismissed>)) \
    X(hasSeenFirstRecordingHint, HasSeenFirstRecordingHint, bool, false, (BoolValue<SettingsKey::hasSeenFirstRecordingHint>)) \
    X(hasSeenMenuBarHint, HasSeenMenuBarHint, bool, false, (BoolValue<SettingsKey::hasSeenMenuBarHint>)) \
    X(hasSeenEmailRewriteHint, HasSeenEmailRewriteHint, bool, false, (BoolValue<SettingsKey::hasSeenEmailRewriteHint>)) \
    X(lastLaunchWasUnclean, LastLaunchWasUnclean, bool, false, (BoolValue<SettingsKey::lastRunUnclean>)) \
    X(lastKnownTranscriptionState, LastKnownTranscriptionState, QString, QStringLiteral("unknown"), (TextValue<SettingsKey::lastKnownTranscriptionState>)) \
    X(hourlyRate, HourlyRate, double, 75.0, (DoubleValue<SettingsKey::hourlyRate>)) \
    X(typingSpeedWPM, TypingSpeedWPM, double, 80.0, (DoubleValue<SettingsKey::typingSpeedWPM>)) \
    X(showDockIcon, ShowDockIcon, bool, false, (BoolValue<SettingsKey::showDockIcon>)) \
    X(showPersistentOverlay, ShowPersistentOverlay, bool, true, (BoolValue<SettingsKey::showPersistentOverlay>)) \
    X(recordingModeEnabled, RecordingModeEnabled, bool, false, (BoolValue<SettingsKey::recordingModeEnabled>)) \
    X(ugcCreatorOverlayScaleEnabled, UgcCreatorOverlayScaleEnabled, bool, true, (BoolValue<SettingsKey::ugcCreatorOverlayScaleEnabled>)) \
    X(launchAtLoginEnabled, LaunchAtLoginEnabled, bool, false, (BoolValue<SettingsKey::launchAtLoginEnabled>)) \
    X(launchAtLoginSystemState, LaunchAtLoginSystemState, LaunchAtLoginSystemState, LaunchAtLoginSystemState{}, (RuntimeValue)) \
    X(recordingOverlayStyle, RecordingOverlayStyle, RecordingOverlayStyle, RecordingOverlayStyle::defaultStyle, (EnumValue<SettingsKey::recordingOverlayStyle, RecordingOverlayStyle>)) \
    X(showRecordingOverlayOnAllScreens, ShowRecordingOverlayOnAllScreens, bool, true, (BoolValue<SettingsKey::showRecordingOverlayOnAllScreens>)) \
    X(recordingOverlayOffset, RecordingOverlayOffset, QSizeF, QSizeF(0, 0), (OverlayOffsetValue)) \
    X(normalizeInstructions, NormalizeInstructions, bool, false, (BoolValue<SettingsKey::normalizeInstructions>)) \
    X(convertNumbers, ConvertNumbers, bool, true, (BoolValue<SettingsKey::convertNumbers>)) \
    X(automaticPasteAfterRecordingEnabled, AutomaticPasteAfterRecordingEnabled, bool, true, (BoolValue<SettingsKey::automaticPasteAfterRecordingEnabled>)) \
    X(copyTranscriptionToClipboardEnabled, CopyTranscriptionToClipboardEnabled, bool, true, (BoolValue<SettingsKey::copyTranscriptionToClipboardEnabled>)) \
    X(transcriptOverwriteText, TranscriptOverwriteText, QString, QString(), (TextValue<SettingsKey::transcriptOverwriteText>)) \
    X(wordReplacements, WordReplacements, WordReplacementRules, WordReplacementRules(), (WordReplacementsValue)) \
    X(dictionaryEnabled, DictionaryEnabled, bool, false, (BoolValue<SettingsKey::dictionaryEnabled>)) \
    X(automaticDictionaryLearningEnabled, AutomaticDictionaryLearningEnabled, bool, false, (BoolValue<SettingsKey::automaticDictionaryLearningEnabled, WriteWhen::changedOutsideLoad>)) \
    X(dictionaryTerms, DictionaryTerms, QStringList, QStringList(), (TextListValue<SettingsKey::dictionaryTerms>)) \
    X(recordingHotkey, RecordingHotkey, Hotkey, Hotkey::controlOnly(), (RecordingHotkeyValue)) \
    X(recordingMouseShortcut, RecordingMouseShortcut, OptionalMouseShortcut, std::nullopt, (MouseShortcutValue)) \
    X(splitRecordingHotkeys, SplitRecordingHotkeys, bool, false, (BoolValue<SettingsKey::splitRecordingShortcutsEnabled>)) \
    X(toggleRecordingHotkey, ToggleRecordingHotkey, Hotkey, Hotkey::leftControlOnly(), (ToggleHotkeyValue)) \
    X(toggleRecordingRequiresDoubleTap, ToggleRecordingRequiresDoubleTap, bool, false, (BoolValue<SettingsKey::toggleRecordingRequiresDoubleTap>)) \
    X(speechModelSelection, SpeechModelSelection, SpeechModelSelection, SpeechModelSelection::multilingualS, (EnumValue<SettingsKey::speechModelVariant, SpeechModelSelection>)) \
    X(speechEngineSelection, SpeechEngineSelection, SpeechEngineSelection, SpeechEngineSelection::neuralAudio, (EnumValue<SettingsKey::speechEngineSelection, SpeechEngineSelection>)) \
    X(transcriptionProductSelection, TranscriptionProductSelection, TranscriptionProductSelection, TranscriptionProductSelection::local, (EnumValue<SettingsKey::transcriptionProductSelection, TranscriptionProductSelection>)) \
    X(transcriptionBackendSelection, TranscriptionBackendSelection, TranscriptionBackendSelection, TranscriptionBackendSelection::localNeuralAudio, (EnumValue<SettingsKey::transcriptionBackendSelection, TranscriptionBackendSelection>)) \
    X(transcriptionModelIntentProvenance, TranscriptionModelIntentProvenance, ModelIntentProvenance, ModelIntentProvenance::defaultLocal, (EnumValue<SettingsKey::transcriptionModelIntentProvenance, ModelIntentProvenance>)) \
    X(speakerDiarizationEnabled, SpeakerDiarizationEnabled, bool, true, (BoolValue<SettingsKey::speakerDiarizationEnabled>)) \
    X(whisperRuntimeActiveModelID, WhisperRuntimeActiveModelID, QString, SettingsDefaults::defaultWhisperModelID(), (TextValue<SettingsKey::whisperRuntimeActiveModelID>)) \
    X(whisperRuntimeForcedLanguageCode, WhisperRuntimeForcedLanguageCode, OptionalText, std::nullopt, (OptionalTextValue<SettingsKey::whisperRuntimeForcedLanguageCode>)) \
    X(whisperRuntimeTranslateToEnglish, WhisperRuntimeTranslateToEnglish, bool, false, (BoolValue<SettingsKey::whisperRuntimeTranslateToEnglish>)) \
    X(whisperRuntimeInstalledModelIDs, WhisperRuntimeInstalledModelIDs, StringSet, StringSet(), (TextSetValue<SettingsKey::whisperRuntimeInstalledModelIDs>)) \
    X(onboardingPrimaryLanguageCode, OnboardingPrimaryLanguageCode, QString, SettingsDefaults::defaultLanguageCode(), (TextValue<SettingsKey::onboardingPrimaryLanguageCode>)) \
    X(onboardingSecondaryLanguageCode, OnboardingSecondaryLanguageCode, OptionalText, std::nullopt, (OptionalTextValue<SettingsKey::onboardingSecondaryLanguageCode, Verify::no>)) \
    X(onboardingTranscriptionPreference, OnboardingTranscriptionPreference, OnboardingTranscriptionPreference, OnboardingTranscriptionPreference::speed, (EnumValue<SettingsKey::onboardingTranscriptionPreference, OnboardingTranscriptionPreference>)) \
    X(onboardingUseOnlineProcessing, OnboardingUseOnlineProcessing, bool, false, (BoolValue<SettingsKey::onboardingUseOnlineProcessing>)) \
    X(onboardingRewriteUseCases, OnboardingRewriteUseCases, OnboardingRewriteUseCases, OnboardingRewriteUseCases(), (EnumListValue<SettingsKey::onboardingRewriteUseCases, OnboardingRewriteUseCase>)) \
    X(onboardingOfflineRewriteEnabled, OnboardingOfflineRewriteEnabled, bool, false, (BoolValue<SettingsKey::onboardingOfflineRewriteEnabled>)) \
    X(onboardingAdvancedTranscriptionSetupEnabled, OnboardingAdvancedTranscriptionSetupEnabled, bool, false, (BoolValue<SettingsKey::onboardingAdvancedTranscriptionSetupEnabled>)) \
    X(onboardingAdvancedRewriteSetupEnabled, OnboardingAdvancedRewriteSetupEnabled, bool, false, (BoolValue<SettingsKey::onboardingAdvancedRewriteSetupEnabled>)) \
    X(speechModelDownloadProgress, SpeechModelDownloadProgress, double, 0.0, (RuntimeValue)) \
    X(activeSpeechModelDownload, ActiveSpeechModelDownload, OptionalSpeechModel, std::nullopt, (RuntimeValue)) \
    X(speechModelDownloadLastError, SpeechModelDownloadLastError, OptionalText, std::nullopt, (RuntimeValue)) \
    X(speechModelDownloadStageText, SpeechModelDownloadStageText, OptionalText, std::nullopt, (RuntimeValue)) \
    X(speechModelDownloadETAText, SpeechModelDownloadETAText, OptionalText, std::nullopt, (RuntimeValue)) \
    X(speechModelIsPreparing, SpeechModelIsPreparing, bool, false, (RuntimeValue)) \
    X(shouldShowModelResetNotice, ShouldShowModelResetNotice, bool, false, (RuntimeValue)) \
    X(llmModels, LlmModels, QStringList, SettingsDefaults::defaultLLMModels(), (TextListValue<SettingsKey::llmModels>)) \
    X(activeLLMModelID, ActiveLLMModelID, QString, SettingsDefaults::defaultActiveLLMModelID(), (TextValue<SettingsKey::llmActiveModel>)) \
    X(rewriteBackendSelection, RewriteBackendSelection, RewriteBackendSelection, RewriteBackendSelection::localMLX, (EnumValue<SettingsKey::rewriteBackendSelection, RewriteBackendSelection>)) \
    X(rewriteModelIntentProvenance, RewriteModelIntentProvenance, ModelIntentProvenance, ModelIntentProvenance::defaultLocal, (EnumValue<SettingsKey::rewriteModelIntentProvenance, ModelIntentProvenance>)) \
    X(llmPostProcessingEnabled, LlmPostProcessingEnabled, bool, false, (BoolValue<SettingsKey::llmProcessingEnabled>)) \
    X(llmWindowContextEnabled, LlmWindowContextEnabled, bool, false, (BoolValue<SettingsKey::llmWindowContextEnabled>)) \
    X(llmWindowContextAllowCloud, LlmWindowContextAllowCloud, bool, false, (BoolValue<SettingsKey::llmWindowContextAllowCloud>)) \
    X(llmPromptPreset, LlmPromptPreset, LLMPromptPreset, LLMPromptPreset::cleanup, (EnumValue<SettingsKey::llmPromptPreset, LLMPromptPreset>)) \
    X(llmCustomPrompt, LlmCustomPrompt, QString, SettingsDefaults::defaultCustomPrompt(), (TextValue<SettingsKey::llmCustomPrompt>)) \
    X(llmUserTemplates, LlmUserTemplates, LLMTemplateDefinitions, LLMTemplateDefinitions(), (UserTemplatesValue)) \
    X(llmSystemTemplateOverrides, LlmSystemTemplateOverrides, SystemTemplateOverrides, SystemTemplateOverrides(), (SystemTemplateOverridesValue)) \
    X(llmRemoteTemplateBaselines, LlmRemoteTemplateBaselines, RemoteTemplateBaselines, RemoteTemplateBaselines(), (RemoteTemplateBaselinesValue)) \
    X(llmAppRules, LlmAppRules, LLMPostProcessingRules, LLMPostProcessingRules(), (AppRulesValue)) \
    X(defaultRewriteBehavior, DefaultRewriteBehavior, DefaultRewriteBehavior, DefaultRewriteBehavior::transcriptionOnly, (EnumValue<SettingsKey::defaultRewriteBehavior, DefaultRewriteBehavior, WriteWhen::changedOutsideLoad>)) \
    X(disabledDefaultRewriteRuleIDs, DisabledDefaultRewriteRuleIDs, StringSet, StringSet(), (TextSetValue<SettingsKey::disabledDefaultRewriteRuleIDs>)) \
    X(llmGlobalTemplateID, LlmGlobalTemplateID, OptionalUuid, std::nullopt, (GlobalTemplateIdValue)) \
    X(llmMaxTokensOverride, LlmMaxTokensOverride, OptionalInt, std::nullopt, (OptionalIntValue<SettingsKey::llmMaxTokensOverride, WriteWhen::always>)) \
    X(llmTemperatureOverride, LlmTemperatureOverride, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmTemperatureOverride, WriteWhen::always>)) \
    X(llmTopPOverride, LlmTopPOverride, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmTopPOverride, WriteWhen::always>)) \
    X(llmMinPOverride, LlmMinPOverride, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmMinPOverride, WriteWhen::always>)) \
    X(llmRepetitionPenaltyOverride, LlmRepetitionPenaltyOverride, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmRepetitionPenaltyOverride, WriteWhen::always>)) \
    X(llmMaxInputChars, LlmMaxInputChars, OptionalInt, std::nullopt, (OptionalIntValue<SettingsKey::llmMaxInputChars, WriteWhen::always>)) \
    X(llmKVBits, LlmKVBits, OptionalInt, std::nullopt, (OptionalIntValue<SettingsKey::llmKVBits, WriteWhen::always>)) \
    X(llmSessionCachingEnabled, LlmSessionCachingEnabled, bool, false, (BoolValue<SettingsKey::llmSessionCachingEnabled>)) \
    X(llmLastTokensPerSecond, LlmLastTokensPerSecond, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmLastTokensPerSecond, WriteWhen::always>)) \
    X(llmLastTimeToFirstToken, LlmLastTimeToFirstToken, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmLastTimeToFirstToken, WriteWhen::always>)) \
    X(llmLastInputTokens, LlmLastInputTokens, OptionalInt, std::nullopt, (OptionalIntValue<SettingsKey::llmLastInputTokens, WriteWhen::always>)) \
    X(llmLastOutputTokens, LlmLastOutputTokens, OptionalInt, std::nullopt, (OptionalIntValue<SettingsKey::llmLastOutputTokens, WriteWhen::always>)) \
    X(llmLastTotalTime, LlmLastTotalTime, OptionalDouble, std::nullopt, (OptionalDoubleValue<SettingsKey::llmLastTotalTime, WriteWhen::always>)) \
    X(llmLastCacheHit, LlmLastCacheHit, bool, false, (BoolValue<SettingsKey::llmLastCacheHit, WriteWhen::always>)) \
    X(llmLastModelID, LlmLastModelID, OptionalText, std::nullopt, (OptionalTextValue<SettingsKey::llmLastModelID, Verify::no, WriteWhen::always>)) \
    X(llmPerModelOverrides, LlmPerModelOverrides, LLMPerModelOverrides, LLMPerModelOverrides(), (PerModelOverridesValue)) \
    X(installedLLMModelIDs, InstalledLLMModelIDs, StringSet, StringSet(), (TextSetValue<SettingsKey::llmInstalledModelIDs>)) \
    X(llmModelDownloadStartDate, LlmModelDownloadStartDate, OptionalDate, std::nullopt, (RuntimeValue)) \
    X(llmPausedModelID, LlmPausedModelID, OptionalText, std::nullopt, (RuntimeValue)) \
    X(llmModelLoadingModelID, LlmModelLoadingModelID, OptionalText, std::nullopt, (RuntimeValue)) \
    X(llmModelLoadProgress, LlmModelLoadProgress, double, 0.0, (RuntimeValue)) \
    X(llmModelLoadStage, LlmModelLoadStage, OptionalText, std::nullopt, (RuntimeValue)) \
    X(llmModelLoadError, LlmModelLoadError, OptionalText, std::nullopt, (RuntimeValue)) \
    X(llmSettingsLoadError, LlmSettingsLoadError, OptionalText, std::nullopt, (RuntimeValue)) \
    X(wordReplacementsLoadError, WordReplacementsLoadError, OptionalText, std::nullopt, (RuntimeValue)) \
    X(recordingShortcutLoadError, RecordingShortcutLoadError, OptionalText, std::nullopt, (RuntimeValue)) \
    X(llmPrewarmedModelID, LlmPrewarmedModelID, OptionalText, std::nullopt, (RuntimeValue)) \
    X(recordingShortcutBehavior, RecordingShortcutBehavior, RecordingShortcutBehavior, RecordingShortcutBehavior::both, (EnumValue<SettingsKey::recordingShortcutBehavior, RecordingShortcutBehavior>)) \
    X(isHotkeyCaptureActive, IsHotkeyCaptureActive, bool, false, (RuntimeValue)) \
    X(installedModelVersion, InstalledModelVersion, qint64, 0, (IntValue<SettingsKey::installedModelVersion>)) \
    X(analyticsConsentStatus, AnalyticsConsentStatus, AnalyticsConsentStatus, AnalyticsConsentStatus::notDetermined, (EnumValue<SettingsKey::analyticsConsentStatus, AnalyticsConsentStatus>)) \
    X(analyticsConsentTimestamp, AnalyticsConsentTimestamp, OptionalDate, std::nullopt, (OptionalDateValue<SettingsKey::analyticsConsentTimestamp>)) \
    X(analyticsPromptVersion, AnalyticsPromptVersion, qint64, 0, (IntValue<SettingsKey::analyticsPromptVersion>)) \
    X(analyticsPromptAcknowledged, AnalyticsPromptAcknowledged, bool, false, (BoolValue<SettingsKey::analyticsPromptAcknowledged>)) \
    X(anonymousMetricsEnabled, AnonymousMetricsEnabled, bool, true, (BoolValue<SettingsKey::anonymousMetricsEnabled>)) \
    X(onboardingRecordingMode, OnboardingRecordingMode, OnboardingRecordingMode, OnboardingRecordingMode::disabled, (RuntimeValue)) \
    X(onboardingRewriteSuppressed, OnboardingRewriteSuppressed, bool, false, (RuntimeValue)) \
    X(rewriteAuthorizationGeneration, RewriteAuthorizationGeneration, quint64, 0, (RuntimeValue)) \
    X(cloudRewriteAuthorizationGeneration, CloudRewriteAuthorizationGeneration, quint64, 0, (RuntimeValue)) \
    X(rewriteIntentGeneration, RewriteIntentGeneration, quint64, 0, (RuntimeValue)) \
    X(shouldShowSettingsBaselineBanner, ShouldShowSettingsBaselineBanner, bool, false, (BaselineBannerValue)) \
    X(didFinishBootstrapping, DidFinishBootstrapping, bool, false, (RuntimeValue)) \
    X(pendingSettingsNavigation, PendingSettingsNavigation, OptionalSettingsTab, std::nullopt, (RuntimeValue)) \
    X(aiRewriteBannerDismissed, AiRewriteBannerDismissed, bool, false, (BoolValue<SettingsKey::aiRewriteBannerDismissed>)) \
    X(aiRewriteRulesBannerDismissed, AiRewriteRulesBannerDismissed, bool, false, (BoolValue<SettingsKey::aiRewriteRulesBannerDismissed>)) \
    X(skippedLocalTranscriptionBannerDismissed, SkippedLocalTranscriptionBannerDismissed, bool, false, (BoolValue<SettingsKey::skippedLocalTranscriptionBannerDismissed>)) \
    X(privacyModeCloudSelectionBannerDismissed, PrivacyModeCloudSelectionBannerDismissed, bool, false, (BoolValue<SettingsKey::privacyModeCloudSelectionBannerDismissed>)) \
    X(accountLinkReminderDismissed, AccountLinkReminderDismissed, bool, false, (BoolValue<SettingsKey::accountLinkReminderDismissed>)) \
    X(settingsSaveError, SettingsSaveError, OptionalText, std::nullopt, (RuntimeValue))
// clang-format on

// The settings by name, in table order.
enum class SettingId {
#define MURMELO_SETTING_ID(name, Name, Type, initial, Codec) name,
    MURMELO_SETTINGS(MURMELO_SETTING_ID)
#undef MURMELO_SETTING_ID
};

namespace detail {
template <typename T> struct CodecArgument;
template <typename T> struct CodecArgument<void(T)> {
    using type = T;
};
} // namespace detail

template <SettingId Id> struct SettingTraits;

#define MURMELO_SETTING_TRAITS(name_, Name, Type_, initial_, Codec_)                                         \
    template <> struct SettingTraits<SettingId::name_> {                                                     \
        using Type = Type_;                                                                                  \
        using Codec = detail::CodecArgument<void Codec_>::type;                                              \
        static constexpr const char *name = #name_;                                                          \
        static Type initial() { return initial_; }                                                           \
    };
MURMELO_SETTINGS(MURMELO_SETTING_TRAITS)
#undef MURMELO_SETTING_TRAITS

namespace SettingIds {
#define MURMELO_SETTING_COUNT(name, Name, Type, initial, Codec) +1
inline constexpr std::size_t count = 0 MURMELO_SETTINGS(MURMELO_SETTING_COUNT);
#undef MURMELO_SETTING_COUNT

const char *name(SettingId id);
// The keys under which the setting is stored; empty for runtime state.
std::vector<SettingsKey> storageKeys(SettingId id);
bool isStored(SettingId id);
} // namespace SettingIds

} // namespace murmelo
