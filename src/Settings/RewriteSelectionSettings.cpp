#include "Settings/RewriteSelectionSettings.h"

#include "Settings/LocalLLMModelIDs.h"
#include "Settings/SettingsDefaults.h"
#include "Settings/SettingsGroupSupport.h"

namespace murmelo {

namespace {

using namespace SettingsGroupSupport;

template <SettingId Id> void increaseGeneration(SettingsState &state)
{
    // Unsigned arithmetic wraps from the largest value to 0.
    assignSetting<Id>(state, state.field<Id>().value() + 1);
}

template <typename List> std::optional<QString> firstEqualIgnoringCase(const List &list, const QString &id)
{
    for (const QString &entry : list) {
        if (LocalLLMModelIDs::equalIgnoringCase(entry, id))
            return entry;
    }
    return std::nullopt;
}

void trackToggle(SettingsState &state, const char *eventName, bool value)
{
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("new_value"), value);
    trackEvent(state, QString::fromLatin1(eventName), properties);
}

} // namespace

RewriteSelectionSettings::RewriteSelectionSettings(SettingsState &state)
    : m_state(state)
{
    observeAndPersist<SettingId::activeLLMModelID>(state, [&state](const QString &, bool changed) {
        const QString &current = state.activeLLMModelID.value();
        if (!changed || state.isLoadingSettings || !state.analyticsReady || current.isEmpty())
            return;
        trackMetric(
            state, QStringLiteral("llm_model_changed_family"), LocalLLMModelIDs::modelFamily(current));
    });
    observeAndPersist<SettingId::rewriteBackendSelection>(state, [&state](const auto &, bool changed) {
        if (!changed || state.isLoadingSettings)
            return;
        assignSetting<SettingId::rewriteModelIntentProvenance>(state,
            isCloud(state.rewriteBackendSelection.value()) ? ModelIntentProvenance::explicitCloud
                                                           : ModelIntentProvenance::explicitLocal);
    });
    state.llmPostProcessingEnabled.setObserver([this](bool previous) { postProcessingChanged(previous); });
    observeAndPersist<SettingId::llmWindowContextEnabled>(state, [&state](bool, bool changed) {
        if (changed)
            trackToggle(state, "llm_window_context_toggled", state.llmWindowContextEnabled.value());
    });
    observeAndPersist<SettingId::llmWindowContextAllowCloud>(state, [&state](bool, bool changed) {
        if (changed)
            trackToggle(
                state, "llm_window_context_allow_cloud_toggled", state.llmWindowContextAllowCloud.value());
    });
    observeAndPersist<SettingId::llmAppRules>(state, [&state](const auto &, bool changed) {
        if (changed && state.didFinishBootstrapping.value())
            increaseGeneration<SettingId::rewriteIntentGeneration>(state);
    });
    observeAndPersist<SettingId::defaultRewriteBehavior>(state, [&state](const auto &, bool changed) {
        if (!changed)
            return;
        if (!state.isLoadingSettings) {
            const bool off
                = state.defaultRewriteBehavior.value() == DefaultRewriteBehavior::transcriptionOnly;
            const QString name = off ? QStringLiteral("llm_disabled") : QStringLiteral("llm_enabled");
            trackMetric(state, name, QString());
            AnalyticsProperties properties;
            properties.insert(QStringLiteral("default_behavior"),
                analyticsText(enumToString(state.defaultRewriteBehavior.value())));
            trackEvent(state, name, properties);
        }
        if (state.didFinishBootstrapping.value())
            increaseGeneration<SettingId::rewriteIntentGeneration>(state);
    });
}

void RewriteSelectionSettings::postProcessingChanged(bool previous)
{
    SettingsState &s = m_state;
    const bool enabled = s.llmPostProcessingEnabled.value();
    if (enabled == previous)
        return;
    if (!enabled)
        increaseGeneration<SettingId::rewriteAuthorizationGeneration>(s);
    s.persistence.persistBool(enabled, SettingsKey::llmProcessingEnabled);
    trackMetric(s, enabled ? QStringLiteral("llm_enabled") : QStringLiteral("llm_disabled"), QString());
    const QString family = LocalLLMModelIDs::modelFamily(s.activeLLMModelID.value());
    if (enabled && s.analyticsReady && !s.activeLLMModelID.value().isEmpty())
        trackMetric(s, QStringLiteral("llm_model_active_family"), family);
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("model_family"), analyticsText(family));
    trackEvent(s, enabled ? QStringLiteral("llm_enabled") : QStringLiteral("llm_disabled"), properties);
}

void RewriteSelectionSettings::loadActiveModel(const std::optional<QString> &storedID)
{
    SettingsState &s = m_state;
    const QStringList &models = s.llmModels.value();
    const StringSet &installed = s.installedLLMModelIDs.value();
    const QString trimmed = storedID.value_or(QString()).trimmed();
    std::optional<QString> resolved;
    if (!trimmed.isEmpty() && firstEqualIgnoringCase(installed, trimmed)
        && firstEqualIgnoringCase(models, trimmed))
        resolved = trimmed;
    if (!resolved && storedID)
        resolved = firstEqualIgnoringCase(models, LocalLLMModelIDs::canonical(*storedID));
    if (!resolved) {
        for (const QString &model : models) {
            if (firstEqualIgnoringCase(installed, model)) {
                resolved = model;
                break;
            }
        }
    }
    if (!resolved) {
        const QStringList defaults = SettingsDefaults::defaultLLMModels();
        resolved = !models.isEmpty() ? models.first() : (defaults.isEmpty() ? QString() : defaults.first());
    }
    if (!(storedID && LocalLLMModelIDs::equalIgnoringCase(trimmed, *resolved)))
        s.persistence.persistString(*resolved, SettingsKey::llmActiveModel);
    assignSetting<SettingId::activeLLMModelID>(s, *resolved);
}

} // namespace murmelo
