#include "Settings/RewriteBehaviorMigrationEnvelope.h"

#include "Settings/RecordJsonReader.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace murmelo {

QByteArray RewriteBehaviorMigrationEnvelope::toJsonData() const
{
    QJsonArray ruleArray;
    for (const LLMPostProcessingRule &rule : rules)
        ruleArray.append(rule.toJson());
    const QJsonObject object {{QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("defaultBehavior"), enumToString(defaultBehavior)},
        {QStringLiteral("rules"), ruleArray},
        {QStringLiteral("legacyPostProcessingEnabled"), legacyPostProcessingEnabled}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RewriteBehaviorMigrationEnvelope> RewriteBehaviorMigrationEnvelope::fromJsonData(
    const QByteArray &data)
{
    const auto object = json::parseObject(data);
    if (!object)
        return std::nullopt;
    RecordJsonReader reader(*object);
    RewriteBehaviorMigrationEnvelope envelope;
    envelope.schemaVersion = reader.requiredInteger(QStringLiteral("schemaVersion"));
    envelope.defaultBehavior
        = reader.requiredEnum(QStringLiteral("defaultBehavior"), DefaultRewriteBehavior::transcriptionOnly);
    envelope.legacyPostProcessingEnabled = reader.requiredBool(QStringLiteral("legacyPostProcessingEnabled"));
    const QJsonValue ruleArray = object->value(QStringLiteral("rules"));
    if (!reader.ok() || !ruleArray.isArray())
        return std::nullopt;
    for (const QJsonValue &element : ruleArray.toArray()) {
        const auto rule = LLMPostProcessingRule::fromJson(element);
        if (!rule)
            return std::nullopt;
        envelope.rules.append(*rule);
    }
    return envelope;
}

} // namespace murmelo
