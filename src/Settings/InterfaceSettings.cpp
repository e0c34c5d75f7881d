#include "Settings/InterfaceSettings.h"

#include "Settings/SettingsDefaults.h"
#include "Settings/SettingsGroupSupport.h"

#include <cmath>
#include <limits>

namespace murmelo {

namespace {

using namespace SettingsGroupSupport;

QStringList rawValues(const OnboardingRewriteUseCases &useCases)
{
    QStringList texts;
    for (const OnboardingRewriteUseCase useCase : useCases)
        texts.append(enumToString(useCase));
    return texts;
}

bool sameOffset(const QSizeF &a, const QSizeF &b)
{
    return a.width() == b.width() && a.height() == b.height();
}

void trackToggle(SettingsState &state, const char *eventName, bool value)
{
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("new_value"), value);
    trackEvent(state, QString::fromLatin1(eventName), properties);
}

} // namespace

InterfaceSettings::InterfaceSettings(SettingsState &state)
    : m_state(state)
{
    state.onboardingComplete.setObserver([this](bool previous) { onboardingCompleteChanged(previous); });
    state.onboardingPrimaryLanguageCode.setObserver(
        [this](const QString &previous) { primaryLanguageChanged(previous); });
    state.onboardingSecondaryLanguageCode.setObserver(
        [this](const std::optional<QString> &previous) { secondaryLanguageChanged(previous); });
    state.onboardingRewriteUseCases.setObserver(
        [this](const OnboardingRewriteUseCases &previous) { rewriteUseCasesChanged(previous); });
    state.onboardingRewriteSuppressed.setObserver(
        [this](bool previous) { rewriteSuppressedChanged(previous); });
    state.showDockIcon.setObserver([this](bool previous) { dockIconChanged(previous); });
    state.recordingOverlayOffset.setObserver(
        [this](const QSizeF &previous) { overlayOffsetChanged(previous); });
    observeAndPersist<SettingId::recordingOverlayStyle>(state, [&state](const auto &, bool changed) {
        if (!changed)
            return;
        AnalyticsProperties properties;
        properties.insert(
            QStringLiteral("style"), analyticsText(enumToString(state.recordingOverlayStyle.value())));
        trackEvent(state, QStringLiteral("settings_recording_overlay_changed"), properties);
    });
    observeAndPersist<SettingId::showRecordingOverlayOnAllScreens>(state, [&state](bool, bool changed) {
        if (changed)
            trackToggle(state, "recording_overlay_all_screens_toggled",
                state.showRecordingOverlayOnAllScreens.value());
    });
}

QSizeF InterfaceSettings::sanitizedRecordingOverlayOffset(const QSizeF &offset)
{
    if (std::isfinite(offset.width()) && std::isfinite(offset.height()))
        return offset;
    return QSizeF(0, 0);
}

void InterfaceSettings::loadOnboardingAnswers()
{
    SettingsState &s = m_state;
    const auto storedPrimary = s.persistence.loadString(SettingsKey::onboardingPrimaryLanguageCode);
    const QString primary = trimmedNonEmpty(storedPrimary).value_or(SettingsDefaults::defaultLanguageCode());
    if (storedPrimary != primary)
        s.persistence.persistString(primary, SettingsKey::onboardingPrimaryLanguageCode);
    assignSetting<SettingId::onboardingPrimaryLanguageCode>(s, primary);

    const auto storedSecondary = s.persistence.loadString(SettingsKey::onboardingSecondaryLanguageCode);
    std::optional<QString> secondary = trimmedNonEmpty(storedSecondary);
    if (secondary && secondary->compare(primary, Qt::CaseInsensitive) == 0)
        secondary.reset();
    if (storedSecondary != secondary)
        s.persistence.persistOptionalString(secondary, SettingsKey::onboardingSecondaryLanguageCode);
    assignSetting<SettingId::onboardingSecondaryLanguageCode>(s, secondary);
}

void InterfaceSettings::onboardingCompleteChanged(bool previous)
{
    const bool current = m_state.onboardingComplete.value();
    if (current == previous)
        return;
    persistIfDue<SettingId::onboardingComplete>(m_state, previous);
    if (!current) {
        m_state.onboardingFlagPreviouslyStored
            = m_state.persistence.contains(SettingsKey::onboardingComplete);
        return;
    }
    const bool wasStored = std::exchange(m_state.onboardingFlagPreviouslyStored, true);
    if (m_state.isLoadingSettings)
        return;
    if (m_state.evaluateSettingsBaseline)
        m_state.evaluateSettingsBaseline(QStringLiteral("onboarding_complete"), wasStored);
}

void InterfaceSettings::primaryLanguageChanged(const QString &previous)
{
    const QString current = m_state.onboardingPrimaryLanguageCode.value();
    const QString normal = trimmedNonEmpty(current).value_or(SettingsDefaults::defaultLanguageCode());
    if (normal != current) {
        assignSetting<SettingId::onboardingPrimaryLanguageCode>(m_state, normal);
        return;
    }
    persistIfDue<SettingId::onboardingPrimaryLanguageCode>(m_state, previous);
}

void InterfaceSettings::secondaryLanguageChanged(const std::optional<QString> &previous)
{
    const std::optional<QString> current = m_state.onboardingSecondaryLanguageCode.value();
    const std::optional<QString> normal = trimmedNonEmpty(current);
    if (normal != current) {
        assignSetting<SettingId::onboardingSecondaryLanguageCode>(m_state, normal);
        return;
    }
    if (current
        && current->compare(m_state.onboardingPrimaryLanguageCode.value(), Qt::CaseInsensitive) == 0) {
        assignSetting<SettingId::onboardingSecondaryLanguageCode>(m_state, std::nullopt);
        return;
    }
    if (current != previous)
        m_state.persistence.persistOptionalString(current, SettingsKey::onboardingSecondaryLanguageCode);
}

void InterfaceSettings::rewriteUseCasesChanged(const OnboardingRewriteUseCases &previous)
{
    const OnboardingRewriteUseCases current = m_state.onboardingRewriteUseCases.value();
    const OnboardingRewriteUseCases normal = uniqueUseCases(rawValues(current));
    if (normal != current) {
        assignSetting<SettingId::onboardingRewriteUseCases>(m_state, normal);
        return;
    }
    persistIfDue<SettingId::onboardingRewriteUseCases>(m_state, previous);
}

void InterfaceSettings::rewriteSuppressedChanged(bool previous)
{
    if (previous || !m_state.onboardingRewriteSuppressed.value() || m_state.onboardingComplete.value())
        return;
    // Unsigned arithmetic wraps from the largest value to 0.
    assignSetting<SettingId::rewriteAuthorizationGeneration>(
        m_state, m_state.rewriteAuthorizationGeneration.value() + 1);
}

void InterfaceSettings::dockIconChanged(bool previous)
{
    if (m_state.applyDockIconVisibility)
        m_state.applyDockIconVisibility();
    const bool current = m_state.showDockIcon.value();
    if (current == previous)
        return;
    persistIfDue<SettingId::showDockIcon>(m_state, previous);
    if (!m_state.isLoadingSettings && m_state.analyticsReady)
        trackMetric(m_state, QStringLiteral("dock_icon_toggled"),
            current ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    trackToggle(m_state, "dock_icon_visibility_toggled", current);
}

void InterfaceSettings::overlayOffsetChanged(const QSizeF &previous)
{
    const QSizeF current = m_state.recordingOverlayOffset.value();
    const QSizeF safe = sanitizedRecordingOverlayOffset(current);
    if (!sameOffset(safe, current)) {
        assignSetting<SettingId::recordingOverlayOffset>(m_state, safe);
        return;
    }
    if (!sameOffset(current, previous)) {
        m_state.persistence.persistDouble(current.width(), SettingsKey::recordingOverlayOffsetX);
        m_state.persistence.persistDouble(current.height(), SettingsKey::recordingOverlayOffsetY);
    }
}

} // namespace murmelo
