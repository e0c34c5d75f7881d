#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace murmelo {

// Sampling overrides of one local rewrite model; an absent field leaves the model's
// own value. JSON: an object with "temperature", "topP", "minP", "repetitionPenalty"
// as numbers, each left out when absent.
struct LLMModelOverrides {
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<double> minP;
    std::optional<double> repetitionPenalty;

    bool isEmpty() const { return !temperature && !topP && !minP && !repetitionPenalty; }

    // Nothing when a present value is not finite: such a value has no JSON form.
    std::optional<QJsonObject> toJson() const;
    // Missing and null members are absent; a member of another type fails the record.
    static std::optional<LLMModelOverrides> fromJson(const QJsonValue &json);

    // Field by field; a not-a-number value equals nothing.
    bool operator==(const LLMModelOverrides &) const = default;
};

// Canonical local rewrite-model id to its overrides.
using LLMPerModelOverrides = QMap<QString, LLMModelOverrides>;

std::optional<QByteArray> encodeLLMPerModelOverrides(const LLMPerModelOverrides &overrides);
std::optional<LLMPerModelOverrides> decodeLLMPerModelOverrides(const QByteArray &data);

} // namespace murmelo
