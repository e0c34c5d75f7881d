#include "Settings/RemoteTemplateBaseline.h"

#include "Settings/RecordJsonReader.h"

namespace murmelo {

QJsonObject RemoteTemplateBaseline::toJson() const
{
    QJsonObject object {{QStringLiteral("id"), RecordJsonReader::uuidText(id)},
        {QStringLiteral("slug"), slug}, {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt},
        {QStringLiteral("revision"), revision}, {QStringLiteral("status"), enumToString(status)}};
    if (publishedAt)
        object.insert(QStringLiteral("publishedAt"), RecordJsonReader::referenceDateValue(*publishedAt));
    return object;
}

std::optional<RemoteTemplateBaseline> RemoteTemplateBaseline::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    RecordJsonReader reader(json.toObject());
    RemoteTemplateBaseline baseline;
    baseline.id = reader.requiredUuid(QStringLiteral("id"));
    baseline.slug = reader.requiredString(QStringLiteral("slug"));
    baseline.name = reader.requiredString(QStringLiteral("name"));
    baseline.prompt = reader.requiredString(QStringLiteral("prompt"));
    baseline.revision = reader.requiredInteger(QStringLiteral("revision"));
    baseline.publishedAt = reader.optionalReferenceDate(QStringLiteral("publishedAt"));
    baseline.status = reader.requiredEnum(QStringLiteral("status"), LLMSystemTemplateStatus::active);
    if (!reader.ok())
        return std::nullopt;
    return baseline;
}

} // namespace murmelo
