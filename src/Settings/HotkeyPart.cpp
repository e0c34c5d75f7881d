#include "Settings/HotkeyPart.h"

#include <cmath>

namespace murmelo {

std::optional<HotkeyPart::Modifier> HotkeyPart::asModifier() const
{
    if (const Modifier *modifier = std::get_if<Modifier>(&m_value))
        return *modifier;
    return std::nullopt;
}

std::optional<quint16> HotkeyPart::asKeyCode() const
{
    if (const quint16 *code = std::get_if<quint16>(&m_value))
        return *code;
    return std::nullopt;
}

QJsonObject HotkeyPart::toJson() const
{
    if (const auto modifier = asModifier()) {
        const QJsonObject value {{QStringLiteral("kind"), enumToString(modifier->kind)},
            {QStringLiteral("side"), enumToString(modifier->side)}};
        return QJsonObject {
            {QStringLiteral("type"), QStringLiteral("modifier")}, {QStringLiteral("value"), value}};
    }
    return QJsonObject {
        {QStringLiteral("type"), QStringLiteral("keyCode")}, {QStringLiteral("value"), int(*asKeyCode())}};
}

std::optional<HotkeyPart> HotkeyPart::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue type = object.value(QStringLiteral("type"));
    const QJsonValue value = object.value(QStringLiteral("value"));
    if (type == QJsonValue(QStringLiteral("modifier"))) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonValue kindText = value.toObject().value(QStringLiteral("kind"));
        const QJsonValue sideText = value.toObject().value(QStringLiteral("side"));
        if (!kindText.isString() || !sideText.isString())
            return std::nullopt;
        const auto kind = enumFromString<HotkeyModifierKind>(kindText.toString());
        const auto side = enumFromString<HotkeyModifierSide>(sideText.toString());
        if (!kind || !side)
            return std::nullopt;
        return modifier(*kind, *side);
    }
    if (type == QJsonValue(QStringLiteral("keyCode"))) {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (number < 0 || number > 65535 || std::floor(number) != number)
            return std::nullopt;
        return keyCode(quint16(number));
    }
    return std::nullopt;
}

} // namespace murmelo
