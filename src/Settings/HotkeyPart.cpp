#include "Settings/HotkeyPart.h"

#include <cmath>

namespace murmelo {

quint64 modifierFlags(HotkeyModifierKind kind)
{
    switch (kind) {
    case HotkeyModifierKind::control:
        return 0x40000;
    case HotkeyModifierKind::shift:
        return 0x20000;
    case HotkeyModifierKind::option:
        return 0x80000;
    case HotkeyModifierKind::command:
        return 0x100000;
    case HotkeyModifierKind::function:
        return 0x800000;
    }
    return 0;
}

QList<HotkeyModifierKind> modifierKinds(quint64 flags)
{
    QList<HotkeyModifierKind> kinds;
    for (const auto &entry : EnumStrings<HotkeyModifierKind>::entries) {
        if (flags & modifierFlags(entry.value))
            kinds.append(entry.value);
    }
    return kinds;
}

std::optional<HotkeyPart::Modifier> HotkeyPart::Modifier::fromKeyCode(quint16 keyCode)
{
    using K = HotkeyModifierKind;
    using S = HotkeyModifierSide;
    switch (keyCode) {
    case 54:
        return Modifier {K::command, S::right};
    case 55:
        return Modifier {K::command, S::left};
    case 56:
        return Modifier {K::shift, S::left};
    case 58:
        return Modifier {K::option, S::left};
    case 59:
        return Modifier {K::control, S::left};
    case 60:
        return Modifier {K::shift, S::right};
    case 61:
        return Modifier {K::option, S::right};
    case 62:
        return Modifier {K::control, S::right};
    case 63:
        return Modifier {K::function, S::any};
    default:
        return std::nullopt;
    }
}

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
        QJsonObject value {{QStringLiteral("kind"), enumToString(modifier->kind)}};
        if (modifier->side != HotkeyModifierSide::any)
            value.insert(QStringLiteral("side"), enumToString(modifier->side));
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
        // Only "any" leaves the side out, and earlier versions wrote it as null.
        const bool sideOmitted = sideText.isUndefined() || sideText.isNull();
        if (!kindText.isString() || (!sideOmitted && !sideText.isString()))
            return std::nullopt;
        const auto kind = enumFromString<HotkeyModifierKind>(kindText.toString());
        const auto side = sideOmitted ? std::optional(HotkeyModifierSide::any)
                                      : enumFromString<HotkeyModifierSide>(sideText.toString());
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
