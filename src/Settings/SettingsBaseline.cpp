#include "Settings/SettingsBaseline.h"

#include "Settings/OneTimeSettingsMigrations.h"
#include "Settings/SettingsDefaults.h"
#include "Settings/SettingsGroupSupport.h"

namespace murmelo {

SettingsBaseline::SettingsBaseline(SettingsState &state)
    : m_state(state)
{
    state.evaluateSettingsBaseline
        = [this](const QString &, bool hadStoredOnboardingFlag) { evaluate(hadStoredOnboardingFlag); };
}

void SettingsBaseline::setLastEvaluatedBaselineVersion(const std::optional<QString> &version)
{
    m_state.lastEvaluatedBaselineVersion = version;
    if (version)
        m_state.persistence.persistString(*version, SettingsKey::lastEvaluatedBaselineVersion);
    else
        m_state.persistence.remove(SettingsKey::lastEvaluatedBaselineVersion);
}

void SettingsBaseline::evaluate(bool hadStoredOnboardingFlag)
{
    SettingsState &s = m_state;
    if (!s.onboardingComplete.value())
        return;
    const QString current = SettingsDefaults::settingsBaselineVersion();
    if (s.lastEvaluatedBaselineVersion == current)
        return;
    MigrationManager &migrations = s.migrationManager();
    if (!hadStoredOnboardingFlag) {
        migrations.setBaselineVersion(current);
        setLastEvaluatedBaselineVersion(current);
        s.persistence.persistBool(true, SettingsKey::settingsBaselineBannerSeen);
        assignSetting<SettingId::shouldShowSettingsBaselineBanner>(s, false);
        return;
    }
    const std::optional<QString> stored = migrations.storedBaselineVersion();
    const bool due = !stored || OneTimeSettingsMigrations::compareVersions(*stored, current) < 0;
    const bool changed = due && resetShortcutsToBaseline();
    if (changed)
        SettingsGroupSupport::trackMetric(
            s, QStringLiteral("legacy_upgrade_hotkey_auto_reset_applied"), QString());
    migrations.setBaselineVersion(current);
    setLastEvaluatedBaselineVersion(current);
    s.persistence.persistBool(!changed, SettingsKey::settingsBaselineBannerSeen);
    assignSetting<SettingId::shouldShowSettingsBaselineBanner>(s, changed);
}

bool SettingsBaseline::resetShortcutsToBaseline()
{
    SettingsState &s = m_state;
    bool changed = false;
    if (s.recordingHotkey.value() != s.defaultHoldHotkey()) {
        assignSetting<SettingId::recordingHotkey>(s, s.defaultHoldHotkey());
        changed = true;
    }
    if (s.toggleRecordingHotkey.value() != s.defaultToggleHotkey()) {
        assignSetting<SettingId::toggleRecordingHotkey>(s, s.defaultToggleHotkey());
        changed = true;
    }
    if (s.splitRecordingHotkeys.value()) {
        assignSetting<SettingId::splitRecordingHotkeys>(s, false);
        changed = true;
    }
    if (s.toggleRecordingRequiresDoubleTap.value()) {
        assignSetting<SettingId::toggleRecordingRequiresDoubleTap>(s, false);
        changed = true;
    }
    if (s.recordingMouseShortcut.value()) {
        assignSetting<SettingId::recordingMouseShortcut>(s, std::nullopt);
        changed = true;
    }
    return changed;
}

void SettingsBaseline::dismissBanner()
{
    if (!m_state.shouldShowSettingsBaselineBanner.value())
        return;
    assignSetting<SettingId::shouldShowSettingsBaselineBanner>(m_state, false);
    m_state.persistence.persistBool(true, SettingsKey::settingsBaselineBannerSeen);
}

} // namespace murmelo
