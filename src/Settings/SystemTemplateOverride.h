#pragma once

#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace murmelo {

// The user's edit of a built-in rewrite template.
struct SystemTemplateOverride {
    QUuid id;
    QString name;
    QString prompt;
    qint64 basedOnRevision = 1;
    std::optional<qint64> dismissedRevision;

    QJsonObject toJson() const;
    static std::optional<SystemTemplateOverride> fromJson(const QJsonValue &json);

    bool operator==(const SystemTemplateOverride &) const = default;
};

using SystemTemplateOverrides = QList<SystemTemplateOverride>;

} // namespace murmelo
