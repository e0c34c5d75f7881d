#pragma once

#include "Settings/DistributionPolicy.h"
#include "Settings/MigrationManager.h"
#include "Settings/PublishedSetting.h"
#include "Settings/RecordingShortcutPreferences.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsPersistence.h"
#include "Settings/SettingsTable.h"

#include <functional>
#include <memory>

namespace murmelo {

// The state the settings object shares with its collaborators: the store, the
// runtime fields and every published setting. Owned by SettingsManager; lives on the
// GUI thread.
struct SettingsState {
    SettingsState(std::shared_ptr<UserDefaults> defaults, const SettingsEnvironment &environment);
    SettingsState(const SettingsState &) = delete;
    SettingsState &operator=(const SettingsState &) = delete;

    std::shared_ptr<UserDefaults> defaults;
    SettingsPersistence persistence;
    DistributionSource distribution;
    std::shared_ptr<SettingsTelemetry> telemetry;
    std::function<QString(const std::optional<QString> &)> inputDeviceCategory;
    std::function<bool(const QString &)> whisperModelKnown;
    std::function<std::set<QString>()> installedWhisperModelIDs;

    // Runtime fields.
    bool analyticsReady = false;
    bool isApplyingPrivacyModePolicy = false;
    RecordingShortcutPreferences recordingShortcutPreferences = RecordingShortcutPreferences::standard();
    std::optional<QString> lastEvaluatedBaselineVersion;
    bool onboardingFlagPreviouslyStored = false;
    bool isLoadingSettings = false;
    bool lastLLMPromptWasCustom = false;
    bool isSynchronizingTranscriptionSelectionState = false;
    bool shouldRegisterLaunchAtLoginAfterBootstrap = false;
    bool suppressLaunchAtLoginDidSetSideEffects = false;
    std::optional<QString> previousAppVersionAtLaunch;
    qint64 hotkeyCaptureDepth = 0;
    bool isEnforcingSplitHotkeyConstraints = false;

    // Called first in every assignment (the object-level change signal).
    std::function<void(SettingId)> willChange;
    // Set by the collaborators that own them: the activation policy of the Dock icon
    // and the settings baseline evaluation (reason, onboarding previously stored).
    std::function<void()> applyDockIconVisibility;
    std::function<void(const QString &, bool)> evaluateSettingsBaseline;
    // Called after every write through the store (the owner sees that it reaches disk).
    std::function<void()> didWriteStore;

#define MURMELO_SETTING_FIELD(name, Name, Type, initial, Codec) PublishedSetting<Type> name {initial};
    MURMELO_SETTINGS(MURMELO_SETTING_FIELD)
#undef MURMELO_SETTING_FIELD

    // Created on first use over the suite of the store.
    MigrationManager &migrationManager()
    {
        if (!m_migrationManager)
            m_migrationManager = std::make_unique<MigrationManager>(persistence.store());
        return *m_migrationManager;
    }

    DistributionPolicy policy() const
    {
        return DistributionPolicy::policy(distribution);
    }
    Hotkey defaultHoldHotkey() const
    {
        return policy().defaultHoldHotkey;
    }
    Hotkey defaultToggleHotkey() const
    {
        return policy().defaultToggleHotkey;
    }

    template <SettingId Id> PublishedSetting<typename SettingTraits<Id>::Type> &field();
    template <SettingId Id> const PublishedSetting<typename SettingTraits<Id>::Type> &field() const
    {
        return const_cast<SettingsState *>(this)->field<Id>();
    }

private:
    std::unique_ptr<MigrationManager> m_migrationManager;
};

#define MURMELO_SETTING_FIELD_ACCESS(name, Name, Type, initial, Codec)                                       \
    template <> inline PublishedSetting<Type> &SettingsState::field<SettingId::name>()                       \
    {                                                                                                        \
        return name;                                                                                         \
    }
MURMELO_SETTINGS(MURMELO_SETTING_FIELD_ACCESS)
#undef MURMELO_SETTING_FIELD_ACCESS

} // namespace murmelo
