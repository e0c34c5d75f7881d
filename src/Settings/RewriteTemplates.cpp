#include "Settings/RewriteTemplates.h"

#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/SettingsAssignment.h"
#include "Settings/SettingsCodedValues.h"

#include <QSet>

namespace murmelo {

namespace {

template <typename List>
auto firstWithID(const List &list, const QUuid &id) -> std::optional<typename List::value_type>
{
    for (const auto &element : list) {
        if (element.id == id)
            return element;
    }
    return std::nullopt;
}

const LLMTemplateDefinitions &builtInTemplates()
{
    static const LLMTemplateDefinitions templates = SystemLLMTemplateCatalog::builtInTemplates();
    return templates;
}

} // namespace

RewriteTemplates::RewriteTemplates(SettingsState &state)
    : m_state(state)
{
}

std::optional<LLMTemplateDefinition> RewriteTemplates::builtinSystemTemplate(const QUuid &id) const
{
    return firstWithID(builtInTemplates(), id);
}

std::optional<SystemTemplateOverride> RewriteTemplates::systemTemplateOverride(const QUuid &id) const
{
    return firstWithID(m_state.llmSystemTemplateOverrides.value(), id);
}

std::optional<RemoteTemplateBaseline> RewriteTemplates::remoteTemplateBaseline(const QUuid &id) const
{
    return firstWithID(m_state.llmRemoteTemplateBaselines.value(), id);
}

std::optional<LLMTemplateDefinition> RewriteTemplates::baseSystemTemplate(const QUuid &id) const
{
    const auto baseline = remoteTemplateBaseline(id);
    if (!baseline)
        return builtinSystemTemplate(id);
    LLMTemplateDefinition definition;
    definition.id = baseline->id;
    definition.name = baseline->name;
    definition.prompt = baseline->prompt;
    definition.isSystem = true;
    definition.version = baseline->revision;
    definition.status = baseline->status;
    definition.remoteSlug = baseline->slug;
    definition.remotePublishedAt = baseline->publishedAt;
    return definition;
}

std::optional<LLMTemplateDefinition> RewriteTemplates::effectiveSystemTemplate(const QUuid &id) const
{
    std::optional<LLMTemplateDefinition> base = baseSystemTemplate(id);
    if (!base)
        return std::nullopt;
    if (const auto edit = systemTemplateOverride(id)) {
        base->name = edit->name;
        base->prompt = edit->prompt;
        base->isSystem = true;
    }
    return base;
}

LLMTemplateDefinitions RewriteTemplates::effectiveSystemTemplates() const
{
    QList<QUuid> ids;
    for (const LLMTemplateDefinition &builtIn : builtInTemplates())
        ids.append(builtIn.id);
    for (const RemoteTemplateBaseline &baseline : m_state.llmRemoteTemplateBaselines.value()) {
        if (!builtinSystemTemplate(baseline.id) && !ids.contains(baseline.id))
            ids.append(baseline.id);
    }
    LLMTemplateDefinitions templates;
    for (const QUuid &id : ids) {
        if (const auto effective = effectiveSystemTemplate(id))
            templates.append(*effective);
    }
    return templates;
}

LLMTemplateDefinitions RewriteTemplates::allLLMTemplates() const
{
    return effectiveSystemTemplates() + m_state.llmUserTemplates.value();
}

std::optional<LLMTemplateDefinition> RewriteTemplates::llmTemplate(
    const QUuid &id, const std::optional<QString> &modelID) const
{
    std::optional<LLMTemplateDefinition> found = firstWithID(effectiveSystemTemplates(), id);
    if (!found)
        return firstWithID(m_state.llmUserTemplates.value(), id);
    if (modelID && !systemTemplateOverride(id) && !remoteTemplateBaseline(id)) {
        if (const auto kind = systemTemplateKind(id)) {
            const QString prompt = SystemLLMTemplateCatalog::prompt(*kind, *modelID);
            if (prompt != found->prompt)
                found->prompt = prompt;
        }
    }
    return found;
}

std::optional<SystemLLMTemplateKind> RewriteTemplates::systemTemplateKind(const QUuid &id)
{
    return SystemLLMTemplateCatalog::kind(id);
}

void RewriteTemplates::saveSystemTemplateEdit(const LLMTemplateDefinition &edited)
{
    const auto base = baseSystemTemplate(edited.id);
    if (!base)
        return;
    if (edited.name == base->name && edited.prompt == base->prompt) {
        removeSystemTemplateOverride(edited.id);
        return;
    }
    const auto existing = systemTemplateOverride(edited.id);
    const SystemTemplateOverride edit {edited.id, edited.name, edited.prompt, base->version,
        existing ? existing->dismissedRevision : std::nullopt};
    SystemTemplateOverrides overrides = m_state.llmSystemTemplateOverrides.value();
    auto it
        = std::find_if(overrides.begin(), overrides.end(), [&](const auto &o) { return o.id == edited.id; });
    if (it != overrides.end())
        *it = edit;
    else
        overrides.append(edit);
    assignSetting<SettingId::llmSystemTemplateOverrides>(m_state, overrides);
}

void RewriteTemplates::removeSystemTemplateOverride(const QUuid &id)
{
    SystemTemplateOverrides overrides = m_state.llmSystemTemplateOverrides.value();
    overrides.removeIf([&](const SystemTemplateOverride &o) { return o.id == id; });
    if (overrides != m_state.llmSystemTemplateOverrides.value())
        assignSetting<SettingId::llmSystemTemplateOverrides>(m_state, overrides);
}

bool RewriteTemplates::hasSystemTemplateOverride(const QUuid &id) const
{
    return systemTemplateOverride(id).has_value();
}

bool RewriteTemplates::hasSystemTemplateUpdate(const QUuid &id) const
{
    const auto edit = systemTemplateOverride(id);
    const auto base = baseSystemTemplate(id);
    if (!edit || !base)
        return false;
    if (edit->dismissedRevision && *edit->dismissedRevision >= base->version)
        return false;
    return edit->basedOnRevision < base->version;
}

void RewriteTemplates::dismissSystemTemplateUpdate(const QUuid &id)
{
    const auto base = baseSystemTemplate(id);
    if (!base)
        return;
    SystemTemplateOverrides overrides = m_state.llmSystemTemplateOverrides.value();
    auto it = std::find_if(overrides.begin(), overrides.end(), [&](const auto &o) { return o.id == id; });
    if (it == overrides.end())
        return;
    it->dismissedRevision = base->version;
    assignSetting<SettingId::llmSystemTemplateOverrides>(m_state, overrides);
}

void RewriteTemplates::pruneSystemTemplateOverrides()
{
    SystemTemplateOverrides kept;
    for (const SystemTemplateOverride &edit : m_state.llmSystemTemplateOverrides.value()) {
        if (baseSystemTemplate(edit.id))
            kept.append(edit);
    }
    if (kept != m_state.llmSystemTemplateOverrides.value())
        assignSetting<SettingId::llmSystemTemplateOverrides>(m_state, kept);
}

void RewriteTemplates::updateRemoteTemplateBaselines(const RemoteTemplateBaselines &baselines)
{
    assignSetting<SettingId::llmRemoteTemplateBaselines>(
        m_state, SettingsCodedValues::sanitizedRemoteTemplateBaselines(baselines));
    pruneSystemTemplateOverrides();
    reconcileTemplateReferences();
}

void RewriteTemplates::reconcileTemplateReferences()
{
    QSet<QUuid> known {BuiltInTemplateIDs::custom()};
    for (const LLMTemplateDefinition &definition : allLLMTemplates())
        known.insert(definition.id);
    const OptionalUuid global = m_state.llmGlobalTemplateID.value();
    if (global && !known.contains(*global))
        assignSetting<SettingId::llmGlobalTemplateID>(m_state, std::nullopt);

    LLMPostProcessingRules rules;
    for (LLMPostProcessingRule rule : m_state.llmAppRules.value()) {
        if (!rule.templateID || known.contains(*rule.templateID)) {
            rules.append(rule);
            continue;
        }
        if (!rule.autoSendAfterPaste)
            continue;
        rule.templateID.reset();
        if (rule.rewriteBehavior == LLMRewriteBehavior::localTemplate)
            rule.rewriteBehavior = LLMRewriteBehavior::inheritDefault;
        rules.append(rule);
    }
    assignSetting<SettingId::llmAppRules>(m_state, rules);
}

} // namespace murmelo
