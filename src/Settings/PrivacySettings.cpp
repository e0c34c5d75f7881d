#include "Settings/PrivacySettings.h"

#include "Settings/SettingsGroupSupport.h"
#include "Support/Logger.h"

#include <QDateTime>

namespace murmelo {

namespace {

using namespace SettingsGroupSupport;

constexpr SettingsKey savedMetricsKey = SettingsKey::privacyModeSavedAnonymousMetricsEnabled;
constexpr SettingsKey savedConsentKey = SettingsKey::privacyModeSavedAnalyticsConsentStatus;
constexpr SettingsKey savedUpdateChecksKey = SettingsKey::privacyModeSavedAutomaticUpdateChecksEnabled;

// Set while the policy assigns, so the observers it runs do not start it again.
class PolicyGuard {
public:
    explicit PolicyGuard(SettingsState &state)
        : m_state(state)
        , m_entered(!state.isApplyingPrivacyModePolicy)
    {
        m_state.isApplyingPrivacyModePolicy = true;
    }
    ~PolicyGuard()
    {
        if (m_entered)
            m_state.isApplyingPrivacyModePolicy = false;
    }
    bool entered() const { return m_entered; }

private:
    SettingsState &m_state;
    bool m_entered;
};

template <SettingId Id> void increaseGeneration(SettingsState &state)
{
    assignSetting<Id>(state, state.field<Id>().value() + 1);
}

void trackToggle(SettingsState &state, const char *eventName, bool value)
{
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("new_value"), value);
    trackEvent(state, QString::fromLatin1(eventName), properties);
}

} // namespace

PrivacySettings::PrivacySettings(SettingsState &state)
    : m_state(state)
{
    state.privacyModeEnabled.setObserver([this](bool previous) { privacyModeChanged(previous); });
    observeAndPersist<SettingId::analyticsConsentStatus>(state, [this](const auto &, bool changed) {
        if (!changed)
            return;
        const AnalyticsConsentStatus status = m_state.analyticsConsentStatus.value();
        m_consent.set(status);
        if (m_state.privacyModeEnabled.value() && !m_state.isApplyingPrivacyModePolicy
            && status != AnalyticsConsentStatus::declined)
            applyPrivacyModePolicy();
    });
    observeAndPersist<SettingId::anonymousMetricsEnabled>(state, [this](bool, bool changed) {
        if (!changed)
            return;
        const bool enabled = m_state.anonymousMetricsEnabled.value();
        if (!enabled && m_state.telemetry)
            m_state.telemetry->discardQueuedMetrics();
        if (m_state.privacyModeEnabled.value() && !m_state.isApplyingPrivacyModePolicy && enabled)
            applyPrivacyModePolicy();
    });
    state.cloudProcessingConsentGranted.setObserver([this](bool previous) {
        if (m_state.cloudProcessingConsentGranted.value() == previous)
            return;
        if (!hasCloudProcessingConsent())
            increaseGeneration<SettingId::cloudRewriteAuthorizationGeneration>(m_state);
        persistIfDue<SettingId::cloudProcessingConsentGranted>(m_state, previous);
    });
    observeAndPersist<SettingId::automaticUpdatesEnabled>(state, [this](bool, bool changed) {
        if (changed)
            trackToggle(m_state, "automatic_updates_toggled", m_state.automaticUpdatesEnabled.value());
    });
    observeAndPersist<SettingId::updateChannel>(state, [this](const auto &, bool changed) {
        if (changed && !m_state.isLoadingSettings && m_state.telemetry)
            m_state.telemetry->recordUpdateChannelChange(enumToString(m_state.updateChannel.value()));
    });
}

bool PrivacySettings::hasCloudProcessingConsent() const
{
    return !m_state.policy().cloudProcessingConsentRequired || m_state.cloudProcessingConsentGranted.value();
}

void PrivacySettings::privacyModeChanged(bool previous)
{
    SettingsState &s = m_state;
    const bool enabled = s.privacyModeEnabled.value();
    if (enabled == previous)
        return;
    if (enabled)
        increaseGeneration<SettingId::cloudRewriteAuthorizationGeneration>(s);
    persistIfDue<SettingId::privacyModeEnabled>(s, previous);
    if (enabled) {
        savePrePrivacyModeState();
        applyPrivacyModePolicy();
    } else {
        restorePrePrivacyModeState();
    }
    if (!s.isLoadingSettings && s.analyticsReady)
        trackMetric(s, QStringLiteral("privacy_mode_toggled"),
            enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    trackToggle(s, "privacy_mode_toggled", enabled);
}

void PrivacySettings::savePrePrivacyModeState()
{
    const SettingsPersistence &p = m_state.persistence;
    if (!p.contains(savedMetricsKey))
        p.persistBool(m_state.anonymousMetricsEnabled.value(), savedMetricsKey);
    if (!p.contains(savedConsentKey))
        p.persistString(enumToString(m_state.analyticsConsentStatus.value()), savedConsentKey);
}

void PrivacySettings::applyPrivacyModePolicy()
{
    const PolicyGuard guard(m_state);
    if (!guard.entered())
        return;
    if (m_state.anonymousMetricsEnabled.value())
        assignSetting<SettingId::anonymousMetricsEnabled>(m_state, false);
    if (m_state.analyticsConsentStatus.value() != AnalyticsConsentStatus::declined)
        assignSetting<SettingId::analyticsConsentStatus>(m_state, AnalyticsConsentStatus::declined);
}

void PrivacySettings::restorePrePrivacyModeState()
{
    const PolicyGuard guard(m_state);
    if (!guard.entered())
        return;
    const SettingsPersistence &p = m_state.persistence;
    if (p.contains(savedMetricsKey)) {
        assignSetting<SettingId::anonymousMetricsEnabled>(m_state, p.loadBool(savedMetricsKey, false));
        p.remove(savedMetricsKey);
    }
    if (const auto saved = p.loadString(savedConsentKey)) {
        if (const auto status = enumFromString<AnalyticsConsentStatus>(*saved);
            status && enumToString(*status) == *saved)
            assignSetting<SettingId::analyticsConsentStatus>(m_state, *status);
    }
    p.remove(savedConsentKey);
}

void PrivacySettings::applyPrivacyModePolicyIfNeeded()
{
    if (m_state.privacyModeEnabled.value())
        applyPrivacyModePolicy();
}

void PrivacySettings::changeConsent(AnalyticsConsentStatus status, const QString &verb, const QString &source,
    std::optional<qint64> promptVersion)
{
    Logger::info(verb + source, LogCategory::analytics);
    assignSetting<SettingId::analyticsConsentStatus>(m_state, status);
    assignSetting<SettingId::analyticsConsentTimestamp>(m_state, QDateTime::currentDateTimeUtc());
    if (promptVersion)
        assignSetting<SettingId::analyticsPromptVersion>(
            m_state, std::max(m_state.analyticsPromptVersion.value(), *promptVersion));
}

void PrivacySettings::grantAnalyticsConsent(const QString &source, std::optional<qint64> promptVersion)
{
    changeConsent(AnalyticsConsentStatus::granted, QStringLiteral("Granting analytics consent via "), source,
        promptVersion);
}

void PrivacySettings::revokeAnalyticsConsent(const QString &source, std::optional<qint64> promptVersion)
{
    changeConsent(AnalyticsConsentStatus::declined, QStringLiteral("Revoking analytics consent via "), source,
        promptVersion);
}

void PrivacySettings::resetAnalyticsConsent()
{
    Logger::info(QStringLiteral("Resetting analytics consent to notDetermined"), LogCategory::analytics);
    assignSetting<SettingId::analyticsConsentStatus>(m_state, AnalyticsConsentStatus::notDetermined);
    assignSetting<SettingId::analyticsConsentTimestamp>(m_state, std::nullopt);
    assignSetting<SettingId::analyticsPromptAcknowledged>(m_state, false);
}

void PrivacySettings::savePrivacyModeAutomaticUpdateChecks(bool enabled)
{
    if (!m_state.persistence.contains(savedUpdateChecksKey))
        m_state.persistence.persistBool(enabled, savedUpdateChecksKey);
}

std::optional<bool> PrivacySettings::takeSavedPrivacyModeAutomaticUpdateChecks()
{
    if (!m_state.persistence.contains(savedUpdateChecksKey))
        return std::nullopt;
    const bool saved = m_state.persistence.loadBool(savedUpdateChecksKey, false);
    m_state.persistence.remove(savedUpdateChecksKey);
    return saved;
}

void PrivacySettings::recordTranscriptionState(const QString &analyticsName)
{
    if (m_state.lastKnownTranscriptionState.value() != analyticsName)
        assignSetting<SettingId::lastKnownTranscriptionState>(m_state, analyticsName);
}

void PrivacySettings::recordLastLaunchWasUnclean(bool unclean)
{
    if (m_state.lastLaunchWasUnclean.value() != unclean)
        assignSetting<SettingId::lastLaunchWasUnclean>(m_state, unclean);
    m_state.persistence.persistBool(unclean, SettingsKey::lastRunUnclean);
}

void PrivacySettings::dismissModelResetNotice()
{
    assignSetting<SettingId::shouldShowModelResetNotice>(m_state, false);
}

} // namespace murmelo
