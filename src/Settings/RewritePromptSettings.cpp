#include "Settings/RewritePromptSettings.h"

#include "Settings/SettingsGroupSupport.h"
#include "Settings/SystemLLMTemplateCatalog.h"

namespace murmelo {

using namespace SettingsGroupSupport;

RewritePromptSettings::RewritePromptSettings(SettingsState &state)
    : m_state(state)
{
    observeAndPersist<SettingId::llmPromptPreset>(state, [&state](const auto &, bool changed) {
        if (!changed)
            return;
        const LLMPromptPreset preset = state.llmPromptPreset.value();
        if (preset == LLMPromptPreset::cleanup || preset == LLMPromptPreset::email)
            assignSetting<SettingId::llmMinPOverride>(state, std::nullopt);
        if (state.isLoadingSettings || !state.analyticsReady)
            return;
        trackMetric(state, QStringLiteral("llm_prompt_preset_selected"), enumToString(preset));
    });
    observeAndPersist<SettingId::llmCustomPrompt>(state, [this](const QString &, bool changed) {
        if (changed && !m_state.isLoadingSettings && m_state.analyticsReady)
            trackPromptCustomization(m_state.llmCustomPrompt.value());
    });
}

QString RewritePromptSettings::promptText(LLMPromptPreset preset)
{
    switch (preset) {
    case LLMPromptPreset::cleanup:
        return SystemLLMTemplateCatalog::prompt(SystemLLMTemplateKind::cleanup);
    case LLMPromptPreset::email:
        return SystemLLMTemplateCatalog::prompt(SystemLLMTemplateKind::email);
    case LLMPromptPreset::custom:
        return QString();
    }
    return QString();
}

bool RewritePromptSettings::promptIsCustomized(const QString &prompt, LLMPromptPreset preset)
{
    const QString trimmed = prompt.trimmed();
    return !trimmed.isEmpty() && trimmed != promptText(preset).trimmed();
}

void RewritePromptSettings::judgeLoadedPrompt()
{
    m_state.lastLLMPromptWasCustom
        = promptIsCustomized(m_state.llmCustomPrompt.value(), m_state.llmPromptPreset.value());
}

void RewritePromptSettings::trackPromptCustomization(const QString &prompt)
{
    const bool custom = promptIsCustomized(prompt, m_state.llmPromptPreset.value());
    if (custom == m_state.lastLLMPromptWasCustom)
        return;
    m_state.lastLLMPromptWasCustom = custom;
    if (custom)
        trackMetric(m_state, QStringLiteral("llm_prompt_customized"), QStringLiteral("custom"));
    else
        trackMetric(m_state, QStringLiteral("llm_prompt_reset"), QStringLiteral("default"));
}

} // namespace murmelo
