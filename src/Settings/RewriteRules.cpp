#include "Settings/RewriteRules.h"

#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/RewriteTemplates.h"
#include "Settings/SettingsAssignment.h"

namespace murmelo {

std::optional<QUuid> LLMRuleSelection::effectiveTemplateID() const
{
    switch (rewriteBehavior) {
    case LLMRewriteBehavior::localTemplate:
        return localTemplateID;
    case LLMRewriteBehavior::cloudCleanup:
        return BuiltInTemplateIDs::cleanup();
    case LLMRewriteBehavior::inheritDefault:
    case LLMRewriteBehavior::off:
        return std::nullopt;
    }
    return std::nullopt;
}

RewriteRules::RewriteRules(SettingsState &state, const RewriteTemplates &templates)
    : m_state(state)
    , m_templates(templates)
{
}

std::optional<LLMPostProcessingRule> RewriteRules::matchingLLMAppRule(const std::optional<QString> &bundleID,
    const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const
{
    if (!bundleID && !appName && !windowTitle)
        return std::nullopt;
    std::optional<LLMPostProcessingRule> best;
    for (const LLMPostProcessingRule &rule : m_state.llmAppRules.value()) {
        if (!rule.matches(bundleID, appName, windowTitle))
            continue;
        // Walking forwards, an equal rank never replaces the earlier rule.
        if (!best || rank(rule.matchType) < rank(best->matchType))
            best = rule;
    }
    return best;
}

LLMRewriteBehavior RewriteRules::resolvedDefaultRewriteBehavior() const
{
    return ruleBehavior(m_state.defaultRewriteBehavior.value());
}

LLMRewriteBehavior RewriteRules::effectiveRewriteBehavior(
    const std::optional<LLMPostProcessingRule> &rule) const
{
    if (!rule || rule->rewriteBehavior == LLMRewriteBehavior::inheritDefault)
        return resolvedDefaultRewriteBehavior();
    return rule->rewriteBehavior;
}

std::optional<LLMRuleSelection> RewriteRules::llmRuleSelection(const std::optional<QString> &bundleID,
    const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const
{
    const auto rule = matchingLLMAppRule(bundleID, appName, windowTitle);
    const LLMRewriteBehavior behavior = effectiveRewriteBehavior(rule);
    if (!rule && behavior == LLMRewriteBehavior::off)
        return std::nullopt;
    LLMRuleSelection selection;
    selection.matchedRule = rule;
    selection.rewriteBehavior = behavior;
    if (behavior == LLMRewriteBehavior::localTemplate) {
        selection.localTemplateID = rule && rule->rewriteBehavior == LLMRewriteBehavior::localTemplate
            ? rule->templateID
            : std::optional<QUuid>(BuiltInTemplateIDs::cleanup());
    }
    selection.autoSendAfterPaste = rule && rule->autoSendAfterPaste;
    return selection;
}

bool RewriteRules::autoSendAfterPaste(const std::optional<QString> &bundleID,
    const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const
{
    const auto selection = llmRuleSelection(bundleID, appName, windowTitle);
    return selection && selection->autoSendAfterPaste;
}

std::optional<RewriteBackendSelection> RewriteRules::rewriteBackendIntent(LLMRewriteBehavior behavior)
{
    switch (behavior) {
    case LLMRewriteBehavior::localTemplate:
        return RewriteBackendSelection::localMLX;
    case LLMRewriteBehavior::cloudCleanup:
        return RewriteBackendSelection::cloud;
    case LLMRewriteBehavior::inheritDefault:
    case LLMRewriteBehavior::off:
        return std::nullopt;
    }
    return std::nullopt;
}

RewriteTemplateFamily RewriteRules::templateFamily(const QUuid &templateID) const
{
    if (const auto kind = RewriteTemplates::systemTemplateKind(templateID)) {
        switch (*kind) {
        case SystemLLMTemplateKind::cleanup:
            return RewriteTemplateFamily::sysCleanup;
        case SystemLLMTemplateKind::email:
            return RewriteTemplateFamily::sysEmail;
        case SystemLLMTemplateKind::chat:
            return RewriteTemplateFamily::sysChat;
        case SystemLLMTemplateKind::notes:
            return RewriteTemplateFamily::sysNotes;
        case SystemLLMTemplateKind::translate:
            return RewriteTemplateFamily::sysTranslate;
        }
    }
    const auto found = m_templates.llmTemplate(templateID);
    if (found && !found->isSystem)
        return RewriteTemplateFamily::userTemplate;
    return RewriteTemplateFamily::unknown;
}

void RewriteRules::seedDefaultRewriteRules()
{
    LLMPostProcessingRules rules = m_state.llmAppRules.value();
    bool changed = false;
    for (const DefaultRewriteRuleDefinition &definition : DefaultRewriteRuleCatalog::definitions()) {
        if (m_state.disabledDefaultRewriteRuleIDs.value().count(definition.id))
            continue;
        const bool present = std::any_of(rules.begin(), rules.end(), [&](const LLMPostProcessingRule &rule) {
            return rule.defaultRuleID == definition.id
                || (rule.matchType == LLMRuleMatchType::bundleIDExact
                    && rule.matchText.compare(definition.bundleID, Qt::CaseInsensitive) == 0);
        });
        if (present)
            continue;
        LLMPostProcessingRule rule;
        rule.id = QUuid::createUuid();
        rule.displayName = definition.displayName;
        rule.bundleID = definition.bundleID;
        rule.matchText = definition.bundleID;
        rule.matchType = LLMRuleMatchType::bundleIDExact;
        rule.rewriteBehavior = LLMRewriteBehavior::inheritDefault;
        rule.templateID = definition.templateID;
        rule.defaultRuleID = definition.id;
        rules.append(rule);
        changed = true;
    }
    if (changed)
        assignSetting<SettingId::llmAppRules>(m_state, rules);
}

void RewriteRules::disableDefaultRewriteRule(const QString &id)
{
    const QString trimmed = id.trimmed();
    StringSet disabled = m_state.disabledDefaultRewriteRuleIDs.value();
    if (trimmed.isEmpty() || disabled.count(trimmed))
        return;
    disabled.insert(trimmed);
    assignSetting<SettingId::disabledDefaultRewriteRuleIDs>(m_state, disabled);
}

LLMPostProcessingRules RewriteRules::migratedRuleBehaviors(
    const LLMPostProcessingRules &rules, const LLMTemplateDefinitions &userTemplates)
{
    LLMPostProcessingRules migrated;
    for (LLMPostProcessingRule rule : rules) {
        if (rule.rewriteBehavior == LLMRewriteBehavior::inheritDefault && rule.templateID) {
            const QUuid templateID = *rule.templateID;
            const bool isUserTemplate = std::any_of(userTemplates.begin(), userTemplates.end(),
                [&](const LLMTemplateDefinition &t) { return t.id == templateID; });
            if (templateID == BuiltInTemplateIDs::cleanup())
                rule.rewriteBehavior = LLMRewriteBehavior::cloudCleanup;
            else if (isUserTemplate || templateID == BuiltInTemplateIDs::custom())
                rule.rewriteBehavior = LLMRewriteBehavior::localTemplate;
        }
        migrated.append(rule);
    }
    return migrated;
}

RewriteBehaviorMigrationEnvelope RewriteRules::legacyRewriteMigrationEnvelope(bool processingEnabled,
    RewriteBackendSelection backend, const OptionalUuid &globalTemplateID,
    const LLMPostProcessingRules &rules, const LLMTemplateDefinitions &userTemplates)
{
    RewriteBehaviorMigrationEnvelope envelope;
    envelope.rules = migratedRuleBehaviors(rules, userTemplates);
    if (processingEnabled) {
        envelope.defaultBehavior = isCloud(backend) ? DefaultRewriteBehavior::cloudCleanup
            : globalTemplateID                      ? DefaultRewriteBehavior::localCleanup
                                                    : DefaultRewriteBehavior::transcriptionOnly;
    } else {
        envelope.defaultBehavior = DefaultRewriteBehavior::transcriptionOnly;
        for (LLMPostProcessingRule &rule : envelope.rules) {
            if (rule.rewriteBehavior == LLMRewriteBehavior::cloudCleanup
                || rule.rewriteBehavior == LLMRewriteBehavior::localTemplate)
                rule.rewriteBehavior = LLMRewriteBehavior::off;
        }
    }
    return envelope;
}

} // namespace murmelo
