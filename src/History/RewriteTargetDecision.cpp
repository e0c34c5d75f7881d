#include "History/RewriteTargetDecision.h"

#include "Settings/RewriteRules.h"

namespace murmelo {

TranscriptionTargetDecision transcriptionTargetDecision(const RewriteRules &rules, const ActiveAppInfo &app)
{
    const std::optional<QString> name
        = app.appDisplayName.isEmpty() ? std::nullopt : std::optional<QString>(app.appDisplayName);
    const auto selection = rules.llmRuleSelection(app.bundleIdentifier, name, app.windowTitle);

    TranscriptionTargetDecision::Fields fields;
    fields.decisionID = QUuid::createUuid();
    fields.activeApp = app;
    LLMRewriteBehavior behavior = LLMRewriteBehavior::off;
    if (selection) {
        behavior = selection->rewriteBehavior;
        if (selection->matchedRule) {
            fields.matchedRuleID = selection->matchedRule->id;
            fields.matchedRuleMatchType = enumToString(selection->matchedRule->matchType);
        }
        fields.matchedTemplateID = selection->effectiveTemplateID();
        if (fields.matchedTemplateID)
            fields.matchedTemplateFamily = enumToString(rules.templateFamily(*fields.matchedTemplateID));
        fields.autoSendAfterPaste = selection->autoSendAfterPaste;
    }
    fields.rewriteBehavior = enumToString(behavior);
    const auto backend = RewriteRules::rewriteBackendIntent(behavior);
    fields.rewriteBackendIntent = backend ? std::optional<QString>(enumToString(*backend)) : std::nullopt;
    return TranscriptionTargetDecision(std::move(fields));
}

} // namespace murmelo
