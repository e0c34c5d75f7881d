#pragma once

#include "Settings/AnalyticsConsentStatus.h"
#include "Support/ObservableValue.h"

#include <QString>

#include <optional>

namespace murmelo {

struct SettingsState;

// Privacy mode and consent. While privacy mode is on, anonymous metrics stay off and
// the analytics consent stays declined against every writer; the user's earlier choices
// are put aside in saved keys (the first saved values win) and given back when privacy
// mode goes off. Withdrawing what may leave the machine advances the cloud rewrite
// generation, so rewrites authorised before no longer count.
class PrivacySettings {
public:
    // Installs the change observers of the group.
    explicit PrivacySettings(SettingsState &state);

    void grantAnalyticsConsent(const QString &source, std::optional<qint64> promptVersion);
    void revokeAnalyticsConsent(const QString &source, std::optional<qint64> promptVersion);
    void resetAnalyticsConsent();
    // Every consent status, the current one first.
    ObservableValue<AnalyticsConsentStatus> &analyticsConsent() { return m_consent; }

    bool hasCloudProcessingConsent() const;
    // Forces the choices off again when privacy mode is on (the load's last word).
    void applyPrivacyModePolicyIfNeeded();

    // The update service's own choice, parked while privacy mode is on; taken once.
    void savePrivacyModeAutomaticUpdateChecks(bool enabled);
    std::optional<bool> takeSavedPrivacyModeAutomaticUpdateChecks();

    void recordTranscriptionState(const QString &analyticsName);
    // Assigns when it differs, and writes the flag in every case.
    void recordLastLaunchWasUnclean(bool unclean);
    void dismissModelResetNotice();

private:
    void privacyModeChanged(bool previous);
    void savePrePrivacyModeState();
    void applyPrivacyModePolicy();
    void restorePrePrivacyModeState();
    void changeConsent(AnalyticsConsentStatus status, const QString &verb, const QString &source,
        std::optional<qint64> promptVersion);

    SettingsState &m_state;
    ObservableValue<AnalyticsConsentStatus> m_consent {AnalyticsConsentStatus::notDetermined};
};

} // namespace murmelo
