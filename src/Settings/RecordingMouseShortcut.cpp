#include "Settings/RecordingMouseShortcut.h"

#include "Support/Json.h"

#include <QJsonDocument>

namespace murmelo {

QByteArray RecordingMouseShortcut::toJsonData() const
{
    return QJsonDocument(QJsonObject {{QStringLiteral("buttonNumber"), buttonNumber}})
        .toJson(QJsonDocument::Compact);
}

std::optional<RecordingMouseShortcut> RecordingMouseShortcut::fromJsonData(const QByteArray &data)
{
    const auto object = json::parseObject(data);
    if (!object)
        return std::nullopt;
    const auto button = json::integer(*object, QStringLiteral("buttonNumber"));
    if (!button || !isSupported(*button))
        return std::nullopt;
    return RecordingMouseShortcut {*button};
}

} // namespace murmelo
