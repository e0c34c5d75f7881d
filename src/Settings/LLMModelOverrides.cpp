#include "Settings/LLMModelOverrides.h"

#include "Settings/RecordJsonReader.h"

#include <QJsonDocument>

#include <cmath>

namespace murmelo {

namespace {

const QString temperatureKey = QStringLiteral("temperature");
const QString topPKey = QStringLiteral("topP");
const QString minPKey = QStringLiteral("minP");
const QString repetitionPenaltyKey = QStringLiteral("repetitionPenalty");

bool putNumber(QJsonObject &object, const QString &key, const std::optional<double> &value)
{
    if (!value)
        return true;
    if (!std::isfinite(*value))
        return false;
    object.insert(key, *value);
    return true;
}

} // namespace

std::optional<QJsonObject> LLMModelOverrides::toJson() const
{
    QJsonObject object;
    if (!putNumber(object, temperatureKey, temperature) || !putNumber(object, topPKey, topP)
        || !putNumber(object, minPKey, minP) || !putNumber(object, repetitionPenaltyKey, repetitionPenalty))
        return std::nullopt;
    return object;
}

std::optional<LLMModelOverrides> LLMModelOverrides::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    RecordJsonReader reader(json.toObject());
    LLMModelOverrides overrides;
    overrides.temperature = reader.optionalNumber(temperatureKey);
    overrides.topP = reader.optionalNumber(topPKey);
    overrides.minP = reader.optionalNumber(minPKey);
    overrides.repetitionPenalty = reader.optionalNumber(repetitionPenaltyKey);
    if (!reader.ok())
        return std::nullopt;
    return overrides;
}

std::optional<QByteArray> encodeLLMPerModelOverrides(const LLMPerModelOverrides &overrides)
{
    QJsonObject object;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        const auto entry = it.value().toJson();
        if (!entry)
            return std::nullopt;
        object.insert(it.key(), *entry);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LLMPerModelOverrides> decodeLLMPerModelOverrides(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    LLMPerModelOverrides overrides;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto entry = LLMModelOverrides::fromJson(it.value());
        if (!entry)
            return std::nullopt;
        overrides.insert(it.key(), *entry);
    }
    return overrides;
}

} // namespace murmelo
