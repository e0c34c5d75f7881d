#include "Settings/SystemTemplateOverride.h"

#include "Settings/RecordJsonReader.h"

namespace murmelo {

QJsonObject SystemTemplateOverride::toJson() const
{
    QJsonObject object {{QStringLiteral("id"), RecordJsonReader::uuidText(id)},
        {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt},
        {QStringLiteral("basedOnRevision"), basedOnRevision}};
    if (dismissedRevision)
        object.insert(QStringLiteral("dismissedRevision"), *dismissedRevision);
    return object;
}

std::optional<SystemTemplateOverride> SystemTemplateOverride::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    RecordJsonReader reader(json.toObject());
    SystemTemplateOverride result;
    result.id = reader.requiredUuid(QStringLiteral("id"));
    result.name = reader.requiredString(QStringLiteral("name"));
    result.prompt = reader.requiredString(QStringLiteral("prompt"));
    result.basedOnRevision = reader.requiredInteger(QStringLiteral("basedOnRevision"));
    result.dismissedRevision = reader.optionalInteger(QStringLiteral("dismissedRevision"));
    if (!reader.ok())
        return std::nullopt;
    return result;
}

} // namespace murmelo
