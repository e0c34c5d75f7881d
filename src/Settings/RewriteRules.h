#pragma once

#include "Settings/DefaultRewriteRuleCatalog.h"
#include "Settings/LLMTemplateDefinition.h"
#include "Settings/RewriteBackendSelection.h"
#include "Settings/RewriteBehaviorMigrationEnvelope.h"
#include "Settings/RewriteTemplateFamily.h"
#include "Settings/SettingsValueTypes.h"

namespace murmelo {

struct SettingsState;
class RewriteTemplates;

// What applies to one target: the matched rule (none when the global default applies),
// the effective behaviour (never inheritDefault), the local template and auto-send.
struct LLMRuleSelection {
    std::optional<LLMPostProcessingRule> matchedRule;
    LLMRewriteBehavior rewriteBehavior = LLMRewriteBehavior::off;
    std::optional<QUuid> localTemplateID;
    bool autoSendAfterPaste = false;

    // The local template for localTemplate, the Cleanup template for cloudCleanup.
    std::optional<QUuid> effectiveTemplateID() const;
};

// The per-application rewrite rules: which rule applies to a target, the upkeep of the
// shipped default rules, and the conversion of the older single-switch settings.
class RewriteRules {
public:
    RewriteRules(SettingsState &state, const RewriteTemplates &templates);

    std::optional<LLMPostProcessingRule> matchingLLMAppRule(const std::optional<QString> &bundleID,
        const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const;
    LLMRewriteBehavior effectiveRewriteBehavior(const std::optional<LLMPostProcessingRule> &rule) const;
    LLMRewriteBehavior resolvedDefaultRewriteBehavior() const;
    std::optional<LLMRuleSelection> llmRuleSelection(const std::optional<QString> &bundleID,
        const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const;
    bool autoSendAfterPaste(const std::optional<QString> &bundleID, const std::optional<QString> &appName,
        const std::optional<QString> &windowTitle) const;
    static std::optional<RewriteBackendSelection> rewriteBackendIntent(LLMRewriteBehavior behavior);
    RewriteTemplateFamily templateFamily(const QUuid &templateID) const;

    void seedDefaultRewriteRules();
    void disableDefaultRewriteRule(const QString &id);

    static LLMPostProcessingRules migratedRuleBehaviors(
        const LLMPostProcessingRules &rules, const LLMTemplateDefinitions &userTemplates);
    static RewriteBehaviorMigrationEnvelope legacyRewriteMigrationEnvelope(bool processingEnabled,
        RewriteBackendSelection backend, const OptionalUuid &globalTemplateID,
        const LLMPostProcessingRules &rules, const LLMTemplateDefinitions &userTemplates);

private:
    SettingsState &m_state;
    const RewriteTemplates &m_templates;
};

} // namespace murmelo
