#pragma once

#include "Settings/LLMSystemTemplateStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace murmelo {

// A built-in rewrite template as last published by the service.
struct RemoteTemplateBaseline {
    QUuid id;
    QString slug;
    QString name;
    QString prompt;
    qint64 revision = 1;
    std::optional<QDateTime> publishedAt;
    LLMSystemTemplateStatus status = LLMSystemTemplateStatus::active;

    QJsonObject toJson() const;
    static std::optional<RemoteTemplateBaseline> fromJson(const QJsonValue &json);

    bool operator==(const RemoteTemplateBaseline &) const = default;
};

using RemoteTemplateBaselines = QList<RemoteTemplateBaseline>;

} // namespace murmelo
