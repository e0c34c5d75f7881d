#pragma once

#include "Settings/DefaultRewriteBehavior.h"
#include "Settings/LLMRewriteBehavior.h"
#include "Settings/LLMRuleMatchType.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace murmelo {

// The global default as a rule behaviour.
LLMRewriteBehavior ruleBehavior(DefaultRewriteBehavior behavior);

// A per-application rewrite rule.
struct LLMPostProcessingRule {
    QUuid id;
    QString displayName;
    std::optional<QString> bundleID;
    QString matchText;
    LLMRuleMatchType matchType = LLMRuleMatchType::bundleIDExact;
    LLMRewriteBehavior rewriteBehavior = LLMRewriteBehavior::inheritDefault;
    std::optional<QUuid> templateID;
    bool autoSendAfterPaste = false;
    std::optional<QString> defaultRuleID;

    // Compares the trimmed, lower-cased match text with the trimmed, lower-cased target
    // strings as the match type says; a blank match text and an absent string never match.
    bool matches(const std::optional<QString> &bundleID, const std::optional<QString> &appName,
        const std::optional<QString> &windowTitle) const;

    QJsonObject toJson() const;
    // A rule stored before "templateID" existed names its template in "template":
    // "cleanup", "email" and "custom" map to their fixed identifiers, anything else
    // to no template.
    static std::optional<LLMPostProcessingRule> fromJson(const QJsonValue &json);

    bool operator==(const LLMPostProcessingRule &) const = default;
};

using LLMPostProcessingRules = QList<LLMPostProcessingRule>;

} // namespace murmelo
