#include "Settings/SettingsLoader.h"

#include "Settings/DictionarySettings.h"
#include "Settings/InterfaceSettings.h"
#include "Settings/LaunchAtLoginSettings.h"
#include "Settings/LocalLLMModelIDs.h"
#include "Settings/LocalRewriteModelSettings.h"
#include "Settings/PrivacySettings.h"
#include "Settings/RecordingShortcutSettings.h"
#include "Settings/RetiredSettingsKeys.h"
#include "Settings/RewriteBehaviorMigration.h"
#include "Settings/RewriteRules.h"
#include "Settings/RewriteSelectionSettings.h"
#include "Settings/RewriteTemplates.h"
#include "Settings/SettingsAssignment.h"
#include "Settings/SettingsCodedValues.h"
#include "Settings/TranscriptionSelectionSettings.h"
#include "Settings/WhisperRuntimeSettings.h"
#include "Support/Logger.h"

#include <cmath>

namespace murmelo {

namespace {

using W = WriteBack;

// A stored rate that is not finite or not above 0 is replaced by its default.
template <SettingId Id> void sanitizeRate(SettingsState &state, const char *name, double replacement)
{
    const double value = state.field<Id>().value();
    if (std::isfinite(value) && value > 0)
        return;
    Logger::debug(QStringLiteral("Sanitizing stored %1 (%2) → %3")
                      .arg(QLatin1String(name), QString::number(value), QString::number(replacement, 'f', 1)),
        LogCategory::settings);
    assignSetting<Id>(state, replacement);
}

} // namespace

SettingsLoader::SettingsLoader(SettingsState &state, const SettingsLoadGroups &groups)
    : m_state(state)
    , m_groups(groups)
{
}

void SettingsLoader::loadAllSettings()
{
    SettingsState &s = m_state;
    const DistributionPolicy policy = s.policy();

    // Transient state; the notices then hold only what this load finds.
    assignSetting<SettingId::llmSettingsLoadError>(s, std::nullopt);
    assignSetting<SettingId::wordReplacementsLoadError>(s, std::nullopt);
    assignSetting<SettingId::recordingShortcutLoadError>(s, std::nullopt);

    RetiredSettingsKeys::reportAndRemoveIfPresent(s);
    loadSetting<SettingId::onboardingComplete>(s, W::kept);
    loadSetting<SettingId::accountLinkReminderDismissed>(s, W::kept);
    loadSetting<SettingId::iosAppBannerDismissed>(s, W::kept);
    loadSetting<SettingId::referralCardDismissed>(s, W::kept);
    loadSetting<SettingId::hasSeenFirstRecordingHint>(s, W::kept);
    loadSetting<SettingId::hasSeenMenuBarHint>(s, W::kept);
    loadSetting<SettingId::hasSeenEmailRewriteHint>(s, W::kept);
    loadSetting<SettingId::automaticUpdatesEnabled>(s, W::kept, true);
    loadSetting<SettingId::updateChannel>(s, W::whenMissing);
    assignSetting<SettingId::analyticsConsentStatus>(
        s, s.persistence.loadAnalyticsConsentStatus(SettingsKey::analyticsConsentStatus));
    loadSetting<SettingId::analyticsConsentTimestamp>(s, W::kept);
    loadSetting<SettingId::analyticsPromptVersion>(s, W::kept);
    loadSetting<SettingId::analyticsPromptAcknowledged>(s, W::kept);
    loadSetting<SettingId::anonymousMetricsEnabled>(s, W::kept, policy.anonymousMetricsDefaultEnabled);
    loadSetting<SettingId::aiRewriteBannerDismissed>(s, W::kept);
    loadSetting<SettingId::aiRewriteRulesBannerDismissed>(s, W::kept);
    loadSetting<SettingId::skippedLocalTranscriptionBannerDismissed>(s, W::kept);
    loadSetting<SettingId::privacyModeCloudSelectionBannerDismissed>(s, W::kept);
    loadSetting<SettingId::lastLaunchWasUnclean>(s, W::kept);
    loadSetting<SettingId::lastKnownTranscriptionState>(s, W::kept);
    loadSetting<SettingId::selectedInputDeviceUID>(s, W::kept);
    loadSetting<SettingId::audioRouteChangeDebounceMs>(s, W::kept);
    loadRateSettings();
    loadInterfaceSettings();
    loadSetting<SettingId::normalizeInstructions>(s, W::whenMissing);
    loadSetting<SettingId::convertNumbers>(s, W::whenMissing);
    loadSetting<SettingId::automaticPasteAfterRecordingEnabled>(s, W::whenMissing);
    loadSetting<SettingId::copyTranscriptionToClipboardEnabled>(s, W::whenMissing);
    loadSetting<SettingId::transcriptOverwriteText>(s, W::kept);
    loadSetting<SettingId::systemAudioDuringRecordingBehavior>(s, W::whenNotCanonical);
    loadSetting<SettingId::soundEffectsEnabled>(s, W::whenMissing);
    loadSetting<SettingId::automationPermissionGranted>(s, W::kept);
    loadSetting<SettingId::wordReplacements>(s, W::kept);
    m_groups.dictionary.load();
    s.lastEvaluatedBaselineVersion = s.persistence.loadString(SettingsKey::lastEvaluatedBaselineVersion);
    loadSetting<SettingId::privacyModeEnabled>(s, W::kept);
    loadSetting<SettingId::cloudProcessingConsentGranted>(s, W::kept, !policy.cloudProcessingConsentRequired);
    m_groups.privacy.applyPrivacyModePolicyIfNeeded();
    loadSetting<SettingId::voiceNoteRetentionLimit>(s, W::whenMissing);

    m_groups.shortcuts.load();
    m_groups.transcription.load();

    m_groups.whisper.loadModelAndLanguage();
    loadOnboardingSettings();
    loadSetting<SettingId::whisperRuntimeTranslateToEnglish>(s, W::kept);
    m_groups.whisper.loadInstalledModels();
    loadRewriteSettings();

    assignSetting<SettingId::llmModelLoadingModelID>(s, std::nullopt);
    assignSetting<SettingId::llmModelLoadProgress>(s, 0.0);
    assignSetting<SettingId::llmModelLoadStage>(s, std::nullopt);
    assignSetting<SettingId::llmModelLoadError>(s, std::nullopt);
    loadSetting<SettingId::installedModelVersion>(s, W::kept);
}

void SettingsLoader::loadRateSettings()
{
    loadSetting<SettingId::hourlyRate>(m_state, W::kept);
    loadSetting<SettingId::typingSpeedWPM>(m_state, W::kept);
    sanitizeRate<SettingId::hourlyRate>(m_state, "hourlyRate", 75.0);
    sanitizeRate<SettingId::typingSpeedWPM>(m_state, "typingSpeedWPM", 80.0);
}

void SettingsLoader::loadInterfaceSettings()
{
    SettingsState &s = m_state;
    loadSetting<SettingId::showDockIcon>(s, W::whenMissing);
    loadSetting<SettingId::showPersistentOverlay>(s, W::whenMissing);
    if (!s.persistence.contains(SettingsKey::recordingModeExplicitPreferenceSet))
        s.persistence.persistBool(false, SettingsKey::recordingModeExplicitPreferenceSet);
    loadSetting<SettingId::recordingModeEnabled>(s, W::whenMissing);
    loadSetting<SettingId::ugcCreatorOverlayScaleEnabled>(s, W::whenMissing);
    m_groups.launchAtLogin.loadSetting();
    loadSetting<SettingId::recordingOverlayStyle>(s, W::whenMissing);
    loadSetting<SettingId::showRecordingOverlayOnAllScreens>(s, W::whenMissing);
    loadSetting<SettingId::recordingOverlayOffset>(s, W::whenNotCanonical);
}

void SettingsLoader::loadOnboardingSettings()
{
    SettingsState &s = m_state;
    m_groups.interface.loadOnboardingAnswers();
    loadSetting<SettingId::onboardingTranscriptionPreference>(s, W::whenNotCanonical);
    loadSetting<SettingId::onboardingUseOnlineProcessing>(s, W::kept);
    loadSetting<SettingId::onboardingOfflineRewriteEnabled>(s, W::kept);
    loadSetting<SettingId::onboardingAdvancedTranscriptionSetupEnabled>(s, W::kept);
    loadSetting<SettingId::onboardingAdvancedRewriteSetupEnabled>(s, W::kept);
    loadSetting<SettingId::onboardingRewriteUseCases>(s, W::whenStoredNotCanonical);
}

void SettingsLoader::loadRewriteSettings()
{
    SettingsState &s = m_state;
    const DistributionPolicy policy = s.policy();

    const auto storedModels = s.persistence.loadStringArray(SettingsKey::llmModels);
    const QStringList models = LocalLLMModelIDs::sanitizedModels(storedModels);
    if (storedModels != models)
        s.persistence.persistStringArray(models, SettingsKey::llmModels);
    assignSetting<SettingId::llmModels>(s, models);
    const auto storedActiveModel = s.persistence.loadString(SettingsKey::llmActiveModel);

    const RewriteBackendSelection backend
        = rewriteBackendFromStoredValue(s.persistence.loadString(SettingsKey::rewriteBackendSelection));
    if (s.persistence.loadString(SettingsKey::rewriteBackendSelection) != enumToString(backend))
        s.persistence.persistString(enumToString(backend), SettingsKey::rewriteBackendSelection);
    assignSetting<SettingId::rewriteBackendSelection>(s, backend);
    loadSetting<SettingId::rewriteModelIntentProvenance>(s, W::whenNotCanonical,
        isCloud(backend) ? ModelIntentProvenance::explicitCloud : ModelIntentProvenance::explicitLocal);

    if (policy.windowContextAvailable) {
        loadSetting<SettingId::llmWindowContextEnabled>(s, W::kept);
        loadSetting<SettingId::llmWindowContextAllowCloud>(s, W::kept);
    } else {
        s.persistence.persistBool(false, SettingsKey::llmWindowContextEnabled);
        s.persistence.persistBool(false, SettingsKey::llmWindowContextAllowCloud);
        assignSetting<SettingId::llmWindowContextEnabled>(s, false);
        assignSetting<SettingId::llmWindowContextAllowCloud>(s, false);
    }

    const auto storedPreset = s.persistence.loadString(SettingsKey::llmPromptPreset);
    const LLMPromptPreset preset = promptPresetFromStoredValue(storedPreset);
    if (storedPreset != enumToString(preset))
        s.persistence.persistString(enumToString(preset), SettingsKey::llmPromptPreset);
    assignSetting<SettingId::llmPromptPreset>(s, preset);

    // A prompt that is blank is replaced by the built-in one; any other is kept as
    // stored, surrounding blanks included.
    const auto storedPrompt = s.persistence.loadString(SettingsKey::llmCustomPrompt);
    if (storedPrompt && !storedPrompt->trimmed().isEmpty()) {
        assignSetting<SettingId::llmCustomPrompt>(s, *storedPrompt);
    } else {
        s.persistence.persistString(SettingsDefaults::defaultCustomPrompt(), SettingsKey::llmCustomPrompt);
        assignSetting<SettingId::llmCustomPrompt>(s, SettingsDefaults::defaultCustomPrompt());
    }

    loadSetting<SettingId::llmUserTemplates>(s, W::kept);
    assignSetting<SettingId::llmSystemTemplateOverrides>(s,
        SettingsCodedValues::sanitizedSystemTemplateOverrides(
            SettingsCodedValues::getLLMSystemTemplateOverrides(s)));
    assignSetting<SettingId::llmRemoteTemplateBaselines>(s,
        SettingsCodedValues::sanitizedRemoteTemplateBaselines(
            SettingsCodedValues::getLLMRemoteTemplateBaselines(s)));
    m_groups.templates.pruneSystemTemplateOverrides();
    loadSetting<SettingId::disabledDefaultRewriteRuleIDs>(s, W::kept);
    const OptionalUuid globalTemplate = SettingsCodedValues::loadLLMGlobalTemplateID(s);

    RewriteBehaviorMigration::Inputs inputs;
    inputs.legacyProcessingEnabled = s.persistence.loadBool(SettingsKey::llmProcessingEnabled, false);
    inputs.backend = backend;
    inputs.globalTemplateID = globalTemplate;
    inputs.userTemplates = s.llmUserTemplates.value();
    const RewriteBehaviorMigrationEnvelope envelope = RewriteBehaviorMigration(s).run(inputs);
    assignSetting<SettingId::defaultRewriteBehavior>(s, envelope.defaultBehavior);
    assignSetting<SettingId::llmAppRules>(s, envelope.rules);
    assignSetting<SettingId::llmGlobalTemplateID>(s, globalTemplate);

    // The load stores the rules itself: the rule observer writes only outside it.
    m_groups.templates.reconcileTemplateReferences();
    m_groups.rules.seedDefaultRewriteRules();
    if (s.llmAppRules.value() != envelope.rules)
        SettingsCodedValues::setLLMAppRules(s, s.llmAppRules.value());

    // The post-processing switch survives only as an input of the rewrite-behaviour
    // migration; the setting itself always starts off.
    s.persistence.persistBool(false, SettingsKey::llmProcessingEnabled);
    assignSetting<SettingId::llmPostProcessingEnabled>(s, false);

    loadSetting<SettingId::llmMaxTokensOverride>(s, W::kept);
    loadSetting<SettingId::llmTemperatureOverride>(s, W::kept);
    loadSetting<SettingId::llmTopPOverride>(s, W::kept);
    loadSetting<SettingId::llmMinPOverride>(s, W::kept);
    loadSetting<SettingId::llmRepetitionPenaltyOverride>(s, W::kept);
    loadSetting<SettingId::llmMaxInputChars>(s, W::kept);
    loadSetting<SettingId::llmKVBits>(s, W::kept);
    loadSetting<SettingId::llmSessionCachingEnabled>(s, W::kept);
    loadSetting<SettingId::llmLastTokensPerSecond>(s, W::kept);
    loadSetting<SettingId::llmLastTimeToFirstToken>(s, W::kept);
    loadSetting<SettingId::llmLastInputTokens>(s, W::kept);
    loadSetting<SettingId::llmLastOutputTokens>(s, W::kept);
    loadSetting<SettingId::llmLastTotalTime>(s, W::kept);
    loadSetting<SettingId::llmLastCacheHit>(s, W::kept);
    loadSetting<SettingId::llmLastModelID>(s, W::kept);
    loadSetting<SettingId::llmPerModelOverrides>(s, W::kept);
    m_groups.localRewrite.loadInstalledModelIDs();

    m_groups.rewriteSelection.loadActiveModel(storedActiveModel);
    m_groups.localRewrite.reconcileWithCatalog();
}

} // namespace murmelo
