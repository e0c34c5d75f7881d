#include "Settings/LLMPostProcessingRule.h"

#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/RecordJsonReader.h"

namespace murmelo {

namespace {

std::optional<QUuid> legacyTemplateID(const std::optional<QString> &legacy)
{
    if (!legacy)
        return std::nullopt;
    if (*legacy == QLatin1String("cleanup"))
        return BuiltInTemplateIDs::cleanup();
    if (*legacy == QLatin1String("email"))
        return BuiltInTemplateIDs::email();
    if (*legacy == QLatin1String("custom"))
        return BuiltInTemplateIDs::custom();
    return std::nullopt;
}

std::optional<QString> comparable(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return text->trimmed().toLower();
}

} // namespace

LLMRewriteBehavior ruleBehavior(DefaultRewriteBehavior behavior)
{
    switch (behavior) {
    case DefaultRewriteBehavior::cloudCleanup:
        return LLMRewriteBehavior::cloudCleanup;
    case DefaultRewriteBehavior::localCleanup:
        return LLMRewriteBehavior::localTemplate;
    case DefaultRewriteBehavior::transcriptionOnly:
        return LLMRewriteBehavior::off;
    }
    return LLMRewriteBehavior::off;
}

bool LLMPostProcessingRule::matches(const std::optional<QString> &bundleID,
    const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const
{
    const QString text = matchText.trimmed().toLower();
    if (text.isEmpty())
        return false;
    const auto bundle = comparable(bundleID);
    const auto name = comparable(appName);
    const auto title = comparable(windowTitle);
    switch (matchType) {
    case LLMRuleMatchType::bundleIDExact:
        return bundle == text;
    case LLMRuleMatchType::nameExact:
        return name == text;
    case LLMRuleMatchType::contains:
        return (name && name->contains(text)) || (bundle && bundle->contains(text));
    case LLMRuleMatchType::windowTitleContains:
        return title && title->contains(text);
    }
    return false;
}

QJsonObject LLMPostProcessingRule::toJson() const
{
    QJsonObject object {{QStringLiteral("id"), RecordJsonReader::uuidText(id)},
        {QStringLiteral("displayName"), displayName}, {QStringLiteral("matchText"), matchText},
        {QStringLiteral("matchType"), enumToString(matchType)},
        {QStringLiteral("rewriteBehavior"), enumToString(rewriteBehavior)},
        {QStringLiteral("autoSendAfterPaste"), autoSendAfterPaste}};
    if (bundleID)
        object.insert(QStringLiteral("bundleID"), *bundleID);
    if (templateID)
        object.insert(QStringLiteral("templateID"), RecordJsonReader::uuidText(*templateID));
    if (defaultRuleID)
        object.insert(QStringLiteral("defaultRuleID"), *defaultRuleID);
    return object;
}

std::optional<LLMPostProcessingRule> LLMPostProcessingRule::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    RecordJsonReader reader(json.toObject());
    LLMPostProcessingRule rule;
    rule.id = reader.requiredUuid(QStringLiteral("id"));
    rule.displayName = reader.requiredString(QStringLiteral("displayName"));
    rule.bundleID = reader.optionalString(QStringLiteral("bundleID"));
    rule.matchText = reader.requiredString(QStringLiteral("matchText"));
    rule.matchType = reader.requiredEnum(QStringLiteral("matchType"), LLMRuleMatchType::bundleIDExact);
    rule.rewriteBehavior
        = reader.requiredEnum(QStringLiteral("rewriteBehavior"), LLMRewriteBehavior::inheritDefault);
    if (reader.has(QStringLiteral("templateID")))
        rule.templateID = reader.optionalUuid(QStringLiteral("templateID"));
    else
        rule.templateID = legacyTemplateID(reader.optionalString(QStringLiteral("template")));
    rule.autoSendAfterPaste = reader.requiredBool(QStringLiteral("autoSendAfterPaste"));
    rule.defaultRuleID = reader.optionalString(QStringLiteral("defaultRuleID"));
    if (!reader.ok())
        return std::nullopt;
    return rule;
}

} // namespace murmelo
