#include "Settings/Hotkey.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace murmelo {

Hotkey::Hotkey(const QList<HotkeyPart> &parts)
{
    for (const HotkeyPart &part : parts) {
        if (m_parts.size() == maximumParts)
            break;
        if (!m_parts.contains(part))
            m_parts.append(part);
    }
}

QList<HotkeyPart::Modifier> Hotkey::modifiers() const
{
    QList<HotkeyPart::Modifier> result;
    for (const HotkeyPart &part : m_parts) {
        if (const auto modifier = part.asModifier())
            result.append(*modifier);
    }
    return result;
}

std::optional<quint16> Hotkey::keyCode() const
{
    for (const HotkeyPart &part : m_parts) {
        if (const auto code = part.asKeyCode())
            return code;
    }
    return std::nullopt;
}

const Hotkey &Hotkey::controlOnly()
{
    static const Hotkey hotkey({HotkeyPart::modifier(HotkeyModifierKind::control)});
    return hotkey;
}

const Hotkey &Hotkey::leftControlOnly()
{
    static const Hotkey hotkey({HotkeyPart::modifier(HotkeyModifierKind::control, HotkeyModifierSide::left)});
    return hotkey;
}

const Hotkey &Hotkey::controlShiftD()
{
    static const Hotkey hotkey({HotkeyPart::modifier(HotkeyModifierKind::control),
        HotkeyPart::modifier(HotkeyModifierKind::shift), HotkeyPart::keyCode(2)});
    return hotkey;
}

const Hotkey &Hotkey::controlShiftF()
{
    static const Hotkey hotkey({HotkeyPart::modifier(HotkeyModifierKind::control),
        HotkeyPart::modifier(HotkeyModifierKind::shift), HotkeyPart::keyCode(3)});
    return hotkey;
}

QJsonObject Hotkey::toJson() const
{
    QJsonArray parts;
    for (const HotkeyPart &part : m_parts)
        parts.append(part.toJson());
    return QJsonObject {{QStringLiteral("parts"), parts}};
}

QByteArray Hotkey::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Hotkey> Hotkey::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonValue parts = json.toObject().value(QStringLiteral("parts"));
    if (!parts.isArray())
        return std::nullopt;
    Hotkey hotkey;
    for (const QJsonValue &element : parts.toArray()) {
        const auto part = HotkeyPart::fromJson(element);
        if (!part)
            return std::nullopt;
        hotkey.m_parts.append(*part);
    }
    return hotkey;
}

std::optional<Hotkey> Hotkey::fromJsonData(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
}

} // namespace murmelo
