#pragma once

#include "Settings/LLMSystemTemplateStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace murmelo {

// A rewrite template: built-in or the user's own. JSON: one member per field under
// the field's name; absent optionals are left out; dates as seconds since 2001-01-01.
struct LLMTemplateDefinition {
    QUuid id;
    QString name;
    QString prompt;
    bool isSystem = false;
    qint64 version = 1;
    LLMSystemTemplateStatus status = LLMSystemTemplateStatus::active;
    std::optional<QString> remoteSlug;
    std::optional<QDateTime> remotePublishedAt;

    QJsonObject toJson() const;
    static std::optional<LLMTemplateDefinition> fromJson(const QJsonValue &json);

    bool operator==(const LLMTemplateDefinition &) const = default;
};

using LLMTemplateDefinitions = QList<LLMTemplateDefinition>;

} // namespace murmelo
