#pragma once

#include "Settings/CloudProductPolicySnapshot.h"
#include "Settings/DictionaryVocabularyEntry.h"
#include "Settings/RewriteRules.h"
#include "Settings/RewriteTemplates.h"
#include "Settings/SettingsAssignment.h"
#include "Support/Async/OneShot.h"
#include "Support/ObservableValue.h"

#include <QObject>

#include <memory>
#include <vector>

namespace murmelo {

class AudioOutputSettings;
class DictionarySettings;
class InterfaceSettings;
class RewriteSelectionSettings;
class RewritePromptSettings;
class OneTimeSettingsMigrations;
class SettingsBaseline;
class PrivacySettings;
class LaunchAtLoginSettings;
class SettingsReset;
class LocalRewriteModelSettings;
class RecordingShortcutSettings;
class WhisperRuntimeSettings;
class SettingsLoader;
class SettingsSaver;
class TranscriptionSelectionSettings;

// The one settings object. It holds every user preference and every piece of
// settings-related runtime state as a published setting, keeps the preferences in
// the user-defaults suite under their fixed keys, runs the start-up load, keeps
// dependent choices consistent and tells waiting tasks when the load is complete.
// Created once on the GUI thread and used only there.
//
// Every published setting `x` of the settings table has:
//   x()            its current value
//   setX(value)    an assignment: objectWillChange(), delivery to the subscribers of
//                  xPublisher() (who still read the previous value), the store, then the
//                  setting's change observer (which writes a changed stored setting)
//   xPublisher()   subscribe to it: the current value at once, then every assignment
// Nobody else writes the settings keys; every other part changes a setting by
// assigning it.
class SettingsManager : public QObject {
    Q_OBJECT
public:
    using Keys = SettingsKey;

    explicit SettingsManager(std::shared_ptr<UserDefaults> defaults,
        const SettingsEnvironment &environment = {}, QObject *parent = nullptr);
    ~SettingsManager() override;

    // The process-wide instance, created on first use on the GUI thread over
    // sharedDefaults().
    static SettingsManager &shared();
    // The user-defaults suite of the settings, computed afresh on every call: the
    // isolated test suite when the environment names one, the standard suite
    // otherwise. Other components that keep records in user defaults use it too.
    static std::shared_ptr<UserDefaults> sharedDefaults();
    static std::optional<QString> testDefaultsSuiteName();
    // The isolated suite's name, or the application identifier.
    static QString settingsPersistentDomainName();

    static Hotkey normalizedRecordingHotkey(const Hotkey &hotkey, const Hotkey &fallback);

#define MURMELO_SETTING_ACCESSORS(name, Name, Type, initial, Codec)                                          \
    const Type &name() const                                                                                 \
    {                                                                                                        \
        return m_state->name.value();                                                                        \
    }                                                                                                        \
    void set##Name(Type value)                                                                               \
    {                                                                                                        \
        assignSetting<SettingId::name>(*m_state, std::move(value));                                          \
    }                                                                                                        \
    PublishedSetting<Type> &name##Publisher()                                                                \
    {                                                                                                        \
        return m_state->name;                                                                                \
    }
    MURMELO_SETTINGS(MURMELO_SETTING_ACCESSORS)
#undef MURMELO_SETTING_ACCESSORS

    template <SettingId Id> const SettingType<Id> &get() const
    {
        return m_state->field<Id>().value();
    }
    template <SettingId Id> void set(SettingType<Id> value)
    {
        assignSetting<Id>(*m_state, std::move(value));
    }
    template <SettingId Id> PublishedSetting<SettingType<Id>> &publisher()
    {
        return m_state->field<Id>();
    }

    bool analyticsReady() const
    {
        return m_state->analyticsReady;
    }
    bool isLoadingSettings() const
    {
        return m_state->isLoadingSettings;
    }
    bool onboardingFlagPreviouslyStored() const
    {
        return m_state->onboardingFlagPreviouslyStored;
    }
    const std::optional<QString> &previousAppVersionAtLaunch() const
    {
        return m_state->previousAppVersionAtLaunch;
    }
    const std::optional<QString> &lastEvaluatedBaselineVersion() const
    {
        return m_state->lastEvaluatedBaselineVersion;
    }
    const RecordingShortcutPreferences &recordingShortcutPreferences() const
    {
        return m_state->recordingShortcutPreferences;
    }
    qint64 hotkeyCaptureDepth() const
    {
        return m_state->hotkeyCaptureDepth;
    }
    DistributionSource distribution() const
    {
        return m_state->distribution;
    }
    // The current distribution's default shortcuts.
    Hotkey defaultHoldHotkey() const
    {
        return m_state->defaultHoldHotkey();
    }
    Hotkey defaultToggleHotkey() const
    {
        return m_state->defaultToggleHotkey();
    }

    // The transcript overwrite text when it holds more than blanks, untrimmed.
    std::optional<QString> effectiveTranscriptOverwriteText() const;
    static QSizeF sanitizedRecordingOverlayOffset(const QSizeF &offset);

    // The dictionary: every entry of the lines, the vocabulary (at most
    // DictionaryVocabulary::maximumDictionaryEntries) and how many entries it leaves out.
    QList<DictionaryVocabularyEntry> dictionaryVocabularyEntries() const;
    QList<DictionaryVocabularyEntry> activeDictionaryVocabularyEntries() const;
    QStringList activeDictionaryVocabularyTerms() const;
    qsizetype dictionaryEntriesBeyondLimit() const;

    // Local rewrite models.
    void registerLocalLLMModel(const QString &id);
    LLMModelOverrides modelOverrides(const QString &id) const;
    LLMModelOverrides activeModelOverrides() const
    {
        return modelOverrides(activeLLMModelID());
    }

    // Rewrite templates and per-application rules (the collaborators hold the rules of
    // both; see RewriteTemplates and RewriteRules).
    RewriteTemplates &rewriteTemplates()
    {
        return *m_templates;
    }
    const RewriteRules &rewriteRules() const
    {
        return *m_rules;
    }
    RewriteRules &rewriteRules()
    {
        return *m_rules;
    }
    static bool promptIsCustomized(const QString &prompt, LLMPromptPreset preset);

    // Privacy mode and consent (see PrivacySettings).
    void grantAnalyticsConsent(const QString &source, std::optional<qint64> promptVersion = std::nullopt);
    void revokeAnalyticsConsent(const QString &source, std::optional<qint64> promptVersion = std::nullopt);
    void resetAnalyticsConsent();
    ObservableValue<AnalyticsConsentStatus> &analyticsConsentPublisher();
    bool hasCloudProcessingConsent() const;
    void savePrivacyModeAutomaticUpdateChecks(bool enabled);
    std::optional<bool> takeSavedPrivacyModeAutomaticUpdateChecks();
    // The dictation state by its analytics name.
    void recordTranscriptionState(const QString &analyticsName);
    void recordLastLaunchWasUnclean(bool unclean);
    void dismissModelResetNotice();

    // Launch at login, kept in step with the system (see LaunchAtLoginSettings).
    LaunchAtLoginSettings &launchAtLogin()
    {
        return *m_launchAtLogin;
    }
    void refreshLaunchAtLoginState(const QString &source);
    void openLoginItemsSettings();
    void applyDockIconVisibility();

    // Resets (see SettingsReset). The complete reset asks first, clears the settings
    // domain but the usage statistics, deletes the data folders off the GUI thread and
    // quits through the normal termination path.
    void resetToDefaults();
    void confirmAndPerformCompleteReset();
    void performCompleteReset(std::function<void()> quit = {});

    // The settings baseline: puts the recording shortcuts back once for settings that
    // predate it (see SettingsBaseline).
    void evaluateSettingsBaseline(bool hadStoredOnboardingFlag);
    void dismissSettingsBaselineBanner();

    // The onboarding profile draft as the onboarding code encodes it; none when nothing
    // is stored. Saving none removes it.
    std::optional<QByteArray> onboardingProfileDraftData() const;
    void setOnboardingProfileDraftData(const std::optional<QByteArray> &data);
    void clearLLMModelLoadError();

    // Recording shortcuts.
    void enforceDistinctSplitHotkeysIfNeeded(const QString &reason);
    void beginHotkeyCapture();
    void endHotkeyCapture();

    // Transcription selection: applies the cloud product policy; true when it changed
    // the backend.
    bool applyTranscriptionBackendPolicy(const CloudProductPolicySnapshot &snapshot);

    // Returns once the start-up load has finished; at once when it already has.
    QCoro::Task<void> waitUntilBootstrapped();
    // Marks the end of the start-up load and resumes every waiter in arrival order;
    // later calls change nothing.
    void markBootstrapFinished();
    // Runs the start-up load when the environment deferred it; otherwise nothing.
    void completeStartup();

    MigrationManager &migrationManager()
    {
        return m_state->migrationManager();
    }

    // For the collaborators of settings groups and for tests.
    SettingsState &state()
    {
        return *m_state;
    }
    const SettingsPersistence &persistence() const
    {
        return m_state->persistence;
    }
    UserDefaults &defaults() const
    {
        return *m_state->defaults;
    }
    // Sees that the writes reach the disk; flush() syncs at once.
    SettingsSaver &saver()
    {
        return *m_saver;
    }

Q_SIGNALS:
    // Sent before any published setting changes (on every assignment).
    void objectWillChange(murmelo::SettingId setting);

private:
    void installDefaultObservers();
    void recordLaunchedAppVersion();

    std::unique_ptr<SettingsState> m_state;
    std::unique_ptr<SettingsSaver> m_saver;
    std::unique_ptr<RecordingShortcutSettings> m_shortcuts;
    std::unique_ptr<TranscriptionSelectionSettings> m_transcription;
    std::unique_ptr<AudioOutputSettings> m_audioOutput;
    std::unique_ptr<InterfaceSettings> m_interface;
    std::unique_ptr<WhisperRuntimeSettings> m_whisper;
    std::unique_ptr<LocalRewriteModelSettings> m_localRewrite;
    std::unique_ptr<DictionarySettings> m_dictionary;
    std::unique_ptr<RewriteSelectionSettings> m_rewriteSelection;
    std::unique_ptr<RewritePromptSettings> m_rewritePrompt;
    std::unique_ptr<RewriteTemplates> m_templates;
    std::unique_ptr<RewriteRules> m_rules;
    std::unique_ptr<OneTimeSettingsMigrations> m_migrations;
    std::unique_ptr<SettingsBaseline> m_baseline;
    std::unique_ptr<PrivacySettings> m_privacy;
    std::unique_ptr<LaunchAtLoginSettings> m_launchAtLogin;
    std::unique_ptr<SettingsReset> m_reset;
    std::unique_ptr<SettingsLoader> m_loader;
    QString m_applicationVersion;
    bool m_startupStarted = false;
    std::vector<OneShot<void>> m_bootstrapWaiters;
};

} // namespace murmelo
