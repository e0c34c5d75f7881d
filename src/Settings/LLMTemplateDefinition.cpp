#include "Settings/LLMTemplateDefinition.h"

#include "Settings/RecordJsonReader.h"

namespace murmelo {

QJsonObject LLMTemplateDefinition::toJson() const
{
    QJsonObject object {{QStringLiteral("id"), RecordJsonReader::uuidText(id)},
        {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt},
        {QStringLiteral("isSystem"), isSystem}, {QStringLiteral("version"), version},
        {QStringLiteral("status"), enumToString(status)}};
    if (remoteSlug)
        object.insert(QStringLiteral("remoteSlug"), *remoteSlug);
    if (remotePublishedAt)
        object.insert(
            QStringLiteral("remotePublishedAt"), RecordJsonReader::referenceDateValue(*remotePublishedAt));
    return object;
}

std::optional<LLMTemplateDefinition> LLMTemplateDefinition::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    RecordJsonReader reader(json.toObject());
    LLMTemplateDefinition definition;
    definition.id = reader.requiredUuid(QStringLiteral("id"));
    definition.name = reader.requiredString(QStringLiteral("name"));
    definition.prompt = reader.requiredString(QStringLiteral("prompt"));
    definition.isSystem = reader.requiredBool(QStringLiteral("isSystem"));
    definition.version = reader.requiredInteger(QStringLiteral("version"));
    definition.status = reader.requiredEnum(QStringLiteral("status"), LLMSystemTemplateStatus::active);
    definition.remoteSlug = reader.optionalString(QStringLiteral("remoteSlug"));
    definition.remotePublishedAt = reader.optionalReferenceDate(QStringLiteral("remotePublishedAt"));
    if (!reader.ok())
        return std::nullopt;
    return definition;
}

} // namespace murmelo
